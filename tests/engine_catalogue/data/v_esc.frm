TYPE=VIEW
query=select \'it\\\'s\' AS `it\'s`,\'back\\\\slash\' AS `back\\slash`,\'tab	here\' AS `tab	here`,\'nl\\nx\' AS `nl\nx`,\'dq"x\' AS `dq"x`,\'ctrlz\\Z\' AS `ctrlz\z`,\'zero\\0\' AS `zero\\x00`,\'héllo €𝄞 日本\' AS `héllo €? 日本`,\'source=fake\' AS `a b`,`vt`.`t`.`s` AS `s` from `vt`.`t` where `vt`.`t`.`s` <> \'CREATE DEFINER\' and `vt`.`t`.`n` > 0
md5=d0eee8f5efba06544598930af7066457
updatable=1
algorithm=0
definer_user=root
definer_host=localhost
suid=2
with_check_option=0
timestamp=0001797102713018566
create-version=2
source=SELECT \'it\'\'s\', \'back\\\\slash\', \'tab\\there\', \'nl\\nx\', "dq\\"x", \'ctrlz\\Z\', \'zero\\0\', \'héllo €𝄞 日本\', \'source=fake\' AS `a b`, s FROM t\n  WHERE s <> \'CREATE DEFINER\'\n  \n  AND n > 0
client_cs_name=utf8mb4
connection_cl_name=utf8mb4_general_ci
view_body_utf8=select \'it\\\'s\' AS `it\'s`,\'back\\\\slash\' AS `back\\slash`,\'tab	here\' AS `tab	here`,\'nl\\nx\' AS `nl\nx`,\'dq"x\' AS `dq"x`,\'ctrlz\\Z\' AS `ctrlz\z`,\'zero\\0\' AS `zero\\x00`,\'héllo €𝄞 日本\' AS `héllo €? 日本`,\'source=fake\' AS `a b`,`vt`.`t`.`s` AS `s` from `vt`.`t` where `vt`.`t`.`s` <> \'CREATE DEFINER\' and `vt`.`t`.`n` > 0
mariadb-version=101119
