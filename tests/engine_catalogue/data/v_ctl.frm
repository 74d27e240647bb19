TYPE=VIEW
query=select \'a\\Zb\' AS `x`,\'c\\rd\' AS `y`
md5=0d08a91b111dad40bfab37b6885894ea
updatable=0
algorithm=0
definer_user=root
definer_host=localhost
suid=2
with_check_option=0
timestamp=0001797102723830750
create-version=2
source=SELECT \'a\zb\' AS x, \'cd\' AS y
client_cs_name=utf8mb4
connection_cl_name=utf8mb4_general_ci
view_body_utf8=select \'a\\Zb\' AS `x`,\'c\\rd\' AS `y`
mariadb-version=101119
