TYPE=TRIGGERS
triggers='CREATE DEFINER=`root`@`localhost` TRIGGER trg_one BEFORE INSERT ON t FOR EACH ROW\nBEGIN\n  \n  INSERT INTO log VALUES (CONCAT(\'CREATE \', \'it\'\'s \\\\ back\', \'\\n\', \'é日本𝄞\', NEW.s));\n  SET NEW.n = IFNULL(NEW.n, 0);\nEND' 'CREATE DEFINER=`root`@`localhost` TRIGGER trg_two AFTER INSERT ON t FOR EACH ROW INSERT INTO log VALUES (\'sql_mode CREATE\')' 'CREATE DEFINER=`root`@`localhost` TRIGGER trg_three BEFORE UPDATE ON t FOR EACH ROW SET NEW.s = REPLACE(NEW.s, \'\\t\', \' \')' 'CREATE DEFINER=`root`@`localhost` TRIGGER trg_l1 BEFORE DELETE ON t FOR EACH ROW SET @x = \'caf�\''
sql_modes=1411383296 1411383296 1411383296 1411383296
definers='root@localhost' 'root@localhost' 'root@localhost' 'root@localhost'
client_cs_names='utf8mb4' 'utf8mb4' 'utf8mb4' 'latin1'
connection_cl_names='utf8mb4_general_ci' 'utf8mb4_general_ci' 'utf8mb4_general_ci' 'latin1_swedish_ci'
db_cl_names='utf8mb4_general_ci' 'utf8mb4_general_ci' 'utf8mb4_general_ci' 'utf8mb4_general_ci'
created=1797102713019089 1797102713020448 1797102713023106 1797102716019205
