-- MyISAM tables for the row reader's round trip: every column type, fixed and dynamic records,
-- NULLs, deleted rows, rows split by growing updates, packed fields, BIT of several widths.
SET time_zone = '+00:00';
SET sql_mode = '';

CREATE TABLE t_fix_types (
  id INT NOT NULL PRIMARY KEY,
  c_tiny TINYINT, c_utiny TINYINT UNSIGNED, c_small SMALLINT, c_med MEDIUMINT, c_int INT,
  c_uint INT UNSIGNED, c_big BIGINT, c_ubig BIGINT UNSIGNED, c_zf INT(6) UNSIGNED ZEROFILL,
  c_dec DECIMAL(20,6), c_dec2 DECIMAL(5,2), c_float FLOAT, c_double DOUBLE,
  c_bit1 BIT(1), c_bit5 BIT(5), c_bit8 BIT(8), c_bit10 BIT(10), c_bit64 BIT(64),
  c_date DATE, c_time TIME, c_time3 TIME(3), c_dt DATETIME, c_dt6 DATETIME(6),
  c_ts TIMESTAMP NULL DEFAULT NULL, c_ts2 TIMESTAMP(2) NULL DEFAULT NULL, c_year YEAR,
  c_char CHAR(10), c_bin BINARY(4), c_enum ENUM('red','green','blue'), c_set SET('a','b','c','d'),
  c_vchar VARCHAR(20)
) ENGINE=MyISAM ROW_FORMAT=FIXED DEFAULT CHARSET=latin1;

INSERT INTO t_fix_types VALUES
 (1, -128, 255, -32768, -8388608, -2147483648, 4294967295, -9223372036854775808, 18446744073709551615, 42,
  -12345678901234.567890, -0.05, 3.5, -2.25e-300, 1, 21, 255, 1023, 18446744073709551615,
  '1000-01-01', '-838:59:59', '-00:00:01.500', '1000-01-01 00:00:00', '1000-01-01 00:00:00.000001',
  '1970-01-01 00:00:01', '2000-02-29 12:34:56.78', 1901, 'a', x'00010200', 'red', 'a,c', 'short'),
 (2, 127, 0, 32767, 8388607, 2147483647, 0, 9223372036854775807, 0, 0,
  12345678901234.567890, 999.99, -1e10, 1.7976931348623157e308, 0, 0, 0, 0, 0,
  '9999-12-31', '838:59:59', '12:34:56.789', '9999-12-31 23:59:59', '9999-12-31 23:59:59.999999',
  '2038-01-19 03:14:07', '2038-01-19 03:14:07.99', 2155, 'zzzzzzzzzz', x'FFFFFFFF', 'blue', 'a,b,c,d', 'caf\xE9 au lait'),
 (3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
  NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),
 (4, 0, 1, 0, 0, 0, 1, 0, 1, 123456, 0, 0, 0.1, 0.1, 1, 5, 128, 512, 1,
  '0000-00-00', '00:00:00', '-12:00:00.001', '0000-00-00 00:00:00', '2021-03-15 12:34:56.5',
  '0000-00-00 00:00:00', '0000-00-00 00:00:00', 0, '', x'', '', '', '');
DELETE FROM t_fix_types WHERE id = 2;
INSERT INTO t_fix_types (id, c_char, c_vchar) VALUES (5, 'x  ', 'y  ');

CREATE TABLE t_dyn_types (
  id INT NOT NULL PRIMARY KEY,
  c_int INT, c_dec DECIMAL(10,2), c_double DOUBLE, c_bit3 BIT(3), c_bit17 BIT(17),
  c_date DATE, c_dt6 DATETIME(6), c_ts TIMESTAMP NULL DEFAULT NULL, c_year YEAR,
  c_char CHAR(10), c_bin BINARY(4), c_vchar VARCHAR(300), c_vbin VARBINARY(50),
  c_ttext TINYTEXT, c_text TEXT, c_mtext MEDIUMTEXT, c_ltext LONGTEXT,
  c_tblob TINYBLOB, c_blob BLOB, c_mblob MEDIUMBLOB, c_lblob LONGBLOB,
  c_geo POINT, c_json JSON, c_enum ENUM('x','y'), c_set SET('p','q')
) ENGINE=MyISAM DEFAULT CHARSET=latin1;

INSERT INTO t_dyn_types VALUES
 (1, 7, 1234.56, 0.5, 5, 65537, '2021-03-15', '2021-03-15 12:34:56.123456', '2021-03-15 12:34:56', 2024,
  'abc', x'0102', REPEAT('v', 300), x'00FF00', 'tiny', 'text with ''quote'' and \\ backslash', REPEAT('m', 70000),
  REPEAT('L', 100), x'', x'CAFEBABE', REPEAT(x'AB', 300), REPEAT(x'CD', 20000),
  POINT(1, 2), '{"a": [1, 2.5, "x"], "b": null}', 'y', 'p,q'),
 (2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
  NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),
 (3, 0, 0, 0, 0, 0, '0000-00-00', '0000-00-00 00:00:00', '0000-00-00 00:00:00', 0,
  '', '', '', '', '', '', '', '', '', '', '', '', POINT(-3.5, 40.25), '{}', 'x', ''),
 (4, -1, -0.01, -1e-20, 7, 131071, '1999-12-31', '1999-12-31 23:59:59.999999', '1999-12-31 23:59:59', 1999,
  'tab\there', x'FF', 'line\nbreak', x'', 'a', 'b', 'c', 'd', x'00', x'01', x'02', x'03', POINT(0, 0), '[1, "two", true]', 'x', 'q');
DELETE FROM t_dyn_types WHERE id = 3;
-- Grows rows 1 and 4 after other rows were written, so they are split into several blocks.
INSERT INTO t_dyn_types (id, c_vchar) VALUES (5, 'after'), (6, 'later');
UPDATE t_dyn_types SET c_text = REPEAT('grown ', 3000), c_vchar = REPEAT('w', 299) WHERE id = 4;
UPDATE t_dyn_types SET c_mtext = CONCAT(c_mtext, REPEAT('n', 5000)) WHERE id = 1;
DELETE FROM t_dyn_types WHERE id = 5;

-- 9, 17 and 24 columns with pack flags (zero-packed numbers, space-packed CHARs), NULLs anywhere.
CREATE TABLE t_pack9 (id INT NOT NULL, a1 INT, a2 INT, a3 CHAR(8), a4 CHAR(8), a5 BIGINT, a6 CHAR(20),
  a7 INT, a8 CHAR(5), v VARCHAR(10)) ENGINE=MyISAM DEFAULT CHARSET=latin1;
INSERT INTO t_pack9 VALUES (1, 0, 1, '', 'x', 0, '   lead', NULL, 'abcde', 'v'),
  (2, NULL, 0, NULL, '', 5, 'trail   ', 0, NULL, NULL), (3, 2, 3, 'ab', 'cd', -1, '', 9, 'e', '');

CREATE TABLE t_pack17 (id INT NOT NULL,
  b1 INT, b2 INT, b3 INT, b4 INT, b5 INT, b6 INT, b7 INT, b8 INT,
  c1 CHAR(6), c2 CHAR(6), c3 CHAR(6), c4 CHAR(6), c5 CHAR(6), c6 CHAR(6), c7 CHAR(6), c8 CHAR(6),
  v VARCHAR(5)) ENGINE=MyISAM DEFAULT CHARSET=latin1;
INSERT INTO t_pack17 VALUES (1, 0,1,0,1,0,1,0,1, '','a','','b','','c','','d', 'x'),
  (2, 5,NULL,0,0,NULL,7,0,NULL, 'zz',NULL,'','yy',NULL,'','q',NULL, NULL);

CREATE TABLE t_pack24 (id INT NOT NULL,
  b1 INT, b2 INT, b3 INT, b4 INT, b5 INT, b6 INT, b7 INT, b8 INT, b9 INT, b10 INT, b11 INT, b12 INT,
  c1 CHAR(6), c2 CHAR(6), c3 CHAR(6), c4 CHAR(6), c5 CHAR(6), c6 CHAR(6), c7 CHAR(6), c8 CHAR(6),
  c9 CHAR(6), c10 CHAR(6), c11 CHAR(6), t TEXT) ENGINE=MyISAM DEFAULT CHARSET=latin1;
INSERT INTO t_pack24 VALUES (1, 0,1,0,1,0,1,0,1,0,1,0,1, '','a','','b','','c','','d','','e','', ''),
  (2, 9,0,NULL,0,8,0,NULL,0,7,0,NULL,0, 'f',NULL,'','g','',NULL,'h','','i',NULL,'j', 'text');

-- 250 rows for the preview windows; every tenth deleted after a few grew.
CREATE TABLE t_many (id INT NOT NULL PRIMARY KEY, v VARCHAR(40)) ENGINE=MyISAM DEFAULT CHARSET=latin1;
INSERT INTO t_many SELECT seq, CONCAT('row ', seq) FROM seq_1_to_260;
UPDATE t_many SET v = REPEAT('g', 40) WHERE id % 7 = 0;
DELETE FROM t_many WHERE id % 26 = 0;

-- A copy whose ".MYI" record count the generator zeroes after the server stopped.
CREATE TABLE t_zero_count (id INT NOT NULL, v VARCHAR(20)) ENGINE=MyISAM DEFAULT CHARSET=latin1;
INSERT INTO t_zero_count VALUES (1, 'one'), (2, 'two'), (3, 'three');

-- The older temporal forms (MariaDB 5.3 to 10.0, and later servers with mysql56_temporal_format
-- off): TIME, DATETIME and TIMESTAMP with and without fractional seconds.
SET GLOBAL mysql56_temporal_format = OFF;
CREATE TABLE t_old_temporal (id INT NOT NULL, t0 TIME, t3 TIME(3), dt0 DATETIME, dt6 DATETIME(6), dt2 DATETIME(2),
  ts0 TIMESTAMP NULL DEFAULT NULL, ts4 TIMESTAMP(4) NULL DEFAULT NULL,
  t5 TIME(5), dt5 DATETIME(5), ts5 TIMESTAMP(5) NULL DEFAULT NULL) ENGINE=MyISAM DEFAULT CHARSET=latin1;
SET GLOBAL mysql56_temporal_format = ON;
INSERT INTO t_old_temporal VALUES
  (1, '-838:59:59', '-00:00:01.500', '1000-01-01 00:00:00', '1000-01-01 00:00:00.000001', '2021-03-15 12:34:56.78',
   '1970-01-01 00:00:01', '2038-01-19 03:14:07.9999', '-00:00:00.00001', '2021-03-15 12:34:56.12345',
   '2021-03-15 12:34:56.54321'),
  (2, '838:59:59', '838:59:59.999', '9999-12-31 23:59:59', '9999-12-31 23:59:59.999999', '0000-00-00 00:00:00',
   '0000-00-00 00:00:00', '0000-00-00 00:00:00', '838:59:59.99999', '9999-12-31 23:59:59.99999', NULL),
  (3, '-01:02:03', '12:34:56.789', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);

-- FLOAT and DOUBLE with a fixed number of decimals.
CREATE TABLE t_float_fixed (id INT NOT NULL, f FLOAT(7,3), d DOUBLE(10,2), f0 FLOAT(5,0)) ENGINE=MyISAM;
INSERT INTO t_float_fixed VALUES (1, 1.5, -2.25, 12345), (2, -1234.567, 12345678.91, 0), (3, NULL, NULL, NULL);

-- MariaDB's UUID type: RFC versions 1 to 5 are stored with their groups reordered, others not.
CREATE TABLE t_uuid (id INT NOT NULL, u UUID) ENGINE=MyISAM;
INSERT INTO t_uuid VALUES (1, '12345678-9abc-1def-8123-456789abcdef'), (2, '12345678-9abc-7def-0123-456789abcdef'),
  (3, '12345678-9abc-4def-c123-456789abcdef'), (4, NULL);
