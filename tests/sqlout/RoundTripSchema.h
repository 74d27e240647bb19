/*
 * Builds a fixed schema on an original server and snapshots what a server holds of it, so that two
 * servers can be compared. WriteRoundTripSchema runs the schema script, takes a ServerState
 * through Record while the server still runs, checks the table count and then stops the server.
 * Record restricts every query to the three database names through InList, so no other schema on
 * the server enters a snapshot. ExpectSameState compares a later snapshot with the first, one kind
 * of object at a time.
 */
#pragma once
// The schema both whole-road saves start from (every column type, keys, views with definers,
// triggers, foreign keys, partitions, a sequence, InnoDB and MyISAM, odd names and values) and what
// a server holds of it, to compare the original server with the one the save filled.

#include "ScriptTestSupport.h"

#include "engine/SqlText.h"
#include "tests/support/MariaDbServer.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace scripttest {

// Run as one script. Deleting row 2 after the insert leaves ids 1 and 3, so the gap in
// AUTO_INCREMENT is part of the state. The two NEXTVAL calls move seq past its start value.
// child_bi2 uses FOLLOWS, which fixes the order of the two BEFORE INSERT triggers.
inline const char* const kRoundTripSchema = R"SQL(
CREATE DATABASE rt_ref;
CREATE TABLE rt_ref.country (code CHAR(2) NOT NULL, name VARCHAR(40) NOT NULL DEFAULT '', PRIMARY KEY (code)) ENGINE=InnoDB;
INSERT INTO rt_ref.country VALUES ('DE','Deutschland'),('FR','France'),('JP','日本');

CREATE DATABASE rt_main;
USE rt_main;
CREATE TABLE all_types (
  id INT NOT NULL AUTO_INCREMENT,
  ti TINYINT NOT NULL DEFAULT -128, tu TINYINT UNSIGNED NOT NULL DEFAULT 255, si SMALLINT DEFAULT -1,
  mu MEDIUMINT UNSIGNED NOT NULL DEFAULT 16777215, bi BIGINT NOT NULL DEFAULT -9223372036854775808,
  bu BIGINT UNSIGNED DEFAULT 18446744073709551615, iz INT(5) UNSIGNED ZEROFILL DEFAULT 7,
  dc DECIMAL(10,2) NOT NULL DEFAULT 12.50, dn DECIMAL(30,10) DEFAULT NULL,
  f FLOAT DEFAULT 1.5, f2 FLOAT(7,3) DEFAULT NULL, d DOUBLE NOT NULL DEFAULT 0,
  b1 BIT(1) DEFAULT b'1', b9 BIT(9) NOT NULL DEFAULT b'100000001', b64 BIT(64) DEFAULT NULL,
  da DATE DEFAULT '2001-02-03', dt DATETIME NOT NULL DEFAULT '0000-00-00 00:00:00', dt6 DATETIME(6) DEFAULT NULL,
  ts TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP, ts3 TIMESTAMP(3) NULL DEFAULT NULL,
  tm TIME DEFAULT '-838:59:59', tm2 TIME(2) DEFAULT NULL, y YEAR DEFAULT 2001,
  c1 CHAR(1) NOT NULL DEFAULT 'x', c CHAR(10) DEFAULT NULL, vc VARCHAR(20) NOT NULL DEFAULT '',
  vl VARCHAR(300) CHARACTER SET latin1 DEFAULT 'it''s', bn BINARY(4) DEFAULT NULL, vb VARBINARY(10) DEFAULT NULL,
  tt TINYTEXT, tx TEXT, mt MEDIUMTEXT, lt LONGTEXT, tb TINYBLOB, bl BLOB, mb MEDIUMBLOB, lb LONGBLOB,
  e ENUM('a','b''c','d') NOT NULL DEFAULT 'b''c', s SET('x','y','z') DEFAULT 'x,z',
  g GEOMETRY DEFAULT NULL, pt POINT NOT NULL, cm INT COMMENT 'größe ''q''',
  PRIMARY KEY (id), UNIQUE KEY uq_c (c), KEY k_multi (ti, si), KEY k_prefix (vc(5)), KEY k_text (tx(20)),
  FULLTEXT KEY ft (mt, lt), SPATIAL KEY sp (pt)
) ENGINE=InnoDB;
INSERT INTO all_types (ti,tu,si,mu,bi,bu,iz,dc,dn,f,f2,d,b1,b9,b64,da,dt,dt6,ts,ts3,tm,tm2,y,c1,c,vc,vl,bn,vb,tt,tx,mt,lt,tb,bl,mb,lb,e,s,g,pt,cm) VALUES
 (-128,255,-32768,16777215,-9223372036854775808,18446744073709551615,1,-99999999.99,12345678901234567890.0123456789,-1.5e-10,1234.567,2.2250738585072014e-308,
  b'0',b'111111111',b'1111111111111111111111111111111111111111111111111111111111111111','1000-01-01','9999-12-31 23:59:59','2001-02-03 04:05:06.000007',
  '2038-01-19 03:14:07','1970-01-01 00:00:01.500','838:59:59','-00:00:00.01',1901,'a','quote''s','back\\slash "dq"','Ünïcödé €',
  X'00FF0A0D',X'00010227',REPEAT('t',255),'line1\nline2\ttab\r\n\0nul',REPEAT('m',20000),REPEAT('é',30000),X'1A',REPEAT(X'C0FFEE',100),X'',REPEAT(X'00FF',40000),
  'a','x,y,z',ST_GeomFromText('LINESTRING(0 0,1 1,2 3)'),ST_GeomFromText('POINT(1.5 -2.25)'),42),
 (0,0,0,0,0,0,0,0,NULL,0,NULL,-0.0,NULL,0,NULL,NULL,'0000-00-00 00:00:00',NULL,'2001-01-01 00:00:00',NULL,NULL,NULL,NULL,'',NULL,'',NULL,NULL,NULL,
  NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,'d','',NULL,ST_GeomFromText('POINT(0 0)'),NULL),
 (1,2,3,4,5,6,7,8.5,9,10,11,12,b'1',b'10',b'101','2020-02-29','2020-02-29 12:00:00','2020-02-29 12:00:00.5','2020-02-29 12:00:00','2020-02-29 12:00:00.125',
  '12:34:56','-12:34:56.78',2155,'z','日本語','x','y',X'41424344',X'',
  'tiny','text','medium','long',X'01',X'02',X'03',X'04','b''c','z',NULL,ST_GeomFromText('POINT(3 4)'),-1);
DELETE FROM all_types WHERE id = 2;

CREATE TABLE parent (a INT NOT NULL, b VARCHAR(10) NOT NULL, country CHAR(2) DEFAULT NULL, PRIMARY KEY (a, b), KEY kc (country),
  CONSTRAINT fk_country FOREIGN KEY (country) REFERENCES rt_ref.country (code) ON DELETE SET NULL ON UPDATE CASCADE) ENGINE=InnoDB;
CREATE TABLE child (id INT NOT NULL PRIMARY KEY, pa INT DEFAULT NULL, pb VARCHAR(10) DEFAULT NULL, note VARCHAR(50) DEFAULT NULL,
  KEY k_parent (pa, pb), CONSTRAINT fk_parent FOREIGN KEY (pa, pb) REFERENCES parent (a, b) ON DELETE CASCADE) ENGINE=InnoDB;
INSERT INTO parent VALUES (1,'one','DE'),(2,'two',NULL),(3,'three','JP');
INSERT INTO child VALUES (10,1,'one','x'),(11,3,'three',NULL),(12,NULL,NULL,'orphan');
CREATE TABLE comma_parent (`a,b` INT NOT NULL PRIMARY KEY) ENGINE=InnoDB;
CREATE TABLE comma_child (id INT NOT NULL PRIMARY KEY, `c,d` INT DEFAULT NULL, KEY k_cd (`c,d`),
  CONSTRAINT fk_comma FOREIGN KEY (`c,d`) REFERENCES comma_parent (`a,b`) ON DELETE CASCADE) ENGINE=InnoDB;
INSERT INTO comma_parent VALUES (1),(2);
INSERT INTO comma_child VALUES (1,1),(2,NULL);
CREATE TRIGGER child_bi BEFORE INSERT ON child FOR EACH ROW SET NEW.note = CONCAT(IFNULL(NEW.note, ''), '\\n;');
DELIMITER ;;
CREATE DEFINER=`app`@`%` TRIGGER child_au AFTER UPDATE ON child FOR EACH ROW
BEGIN
  IF NEW.note <> OLD.note THEN
    UPDATE parent SET b = b WHERE a = NEW.pa;
  END IF;
END;;
DELIMITER ;
CREATE TRIGGER child_bi2 BEFORE INSERT ON child FOR EACH ROW FOLLOWS child_bi SET NEW.id = NEW.id + 0;

CREATE TABLE ranged (id INT NOT NULL, v VARCHAR(10) DEFAULT NULL, PRIMARY KEY (id)) ENGINE=InnoDB
  PARTITION BY RANGE (id) (PARTITION p0 VALUES LESS THAN (10), PARTITION p1 VALUES LESS THAN MAXVALUE);
INSERT INTO ranged VALUES (1,'a'),(5,NULL),(10,'b'),(1000,'c');
CREATE TABLE hashed (id INT NOT NULL, v TEXT, KEY (id)) ENGINE=MyISAM PARTITION BY HASH (id) PARTITIONS 3;
INSERT INTO hashed VALUES (1,'a'),(2,'b'),(3,NULL),(4,REPEAT('q',1000));
CREATE TABLE no_key (a INT, b VARCHAR(5)) ENGINE=InnoDB;
INSERT INTO no_key VALUES (1,'a'),(1,'a'),(NULL,NULL);
CREATE SEQUENCE seq START WITH 100 INCREMENT BY 10 MAXVALUE 100000 NOCACHE;
DO NEXTVAL(seq); DO NEXTVAL(seq);
CREATE DEFINER=`root`@`localhost` SQL SECURITY DEFINER VIEW v_parent AS SELECT a, b, 'x;y' AS lit FROM parent WHERE a > 1;
CREATE ALGORITHM=MERGE DEFINER=`app`@`%` SQL SECURITY INVOKER VIEW v_child AS SELECT id, note FROM child WHERE id < 100 WITH CASCADED CHECK OPTION;

CREATE DATABASE `rt odd-db.x`;
USE `rt odd-db.x`;
CREATE TABLE `a b` (`we``ird col` INT NOT NULL, `ü` VARCHAR(10) DEFAULT 'ö', PRIMARY KEY (`we``ird col`)) ENGINE=MyISAM;
INSERT INTO `a b` VALUES (1,'ä'),(2,NULL),(3,'\'\\');
CREATE TABLE `c-d` (x INT) ENGINE=InnoDB;
INSERT INTO `c-d` VALUES (1),(NULL);
CREATE TABLE `e``f` (x INT DEFAULT 5) ENGINE=MyISAM;
INSERT INTO `e``f` VALUES (7);
CREATE TABLE `g.h` (x CHAR(3) NOT NULL DEFAULT 'abc') ENGINE=InnoDB;
INSERT INTO `g.h` VALUES ('xyz');
CREATE TABLE `views` (x INT) ENGINE=MyISAM;
CREATE TABLE `日本` (x INT) ENGINE=InnoDB;
INSERT INTO `日本` VALUES (1);
CREATE VIEW `a view` AS SELECT `ü` FROM `a b`;
)SQL";

// Must name the same databases the script creates; a database left off here is never queried by
// Record and so never compared.
inline const QStringList kRoundTripDatabases = {QStringLiteral("rt_ref"), QStringLiteral("rt_main"), QStringLiteral("rt odd-db.x")};

// Gives a parenthesised, comma-joined list of the three names, each passed through QuoteString, to
// follow an IN in Record's queries.
inline QString InList()
{
    QStringList quoted;
    for (const QString& db : kRoundTripDatabases)
        quoted << QuoteString(db);
    // Three names give one opening bracket, two commas and one closing bracket around the quoted
    // names.
    return QLatin1Char('(') + quoted.join(QLatin1Char(',')) + QLatin1Char(')');
}

// Maps keyed by "db.name" keep their keys sorted, so ExpectSameState can compare key lists
// directly. triggers and foreignKeys keep the raw tab-separated result lines, in the order their
// queries give.
struct ServerState {
    QMap<QString, QString> tables;      // "db.table" -> normalized SHOW CREATE TABLE
    QMap<QString, QStringList> rows;    // "db.table" -> rows
    QMap<QString, QString> views;       // "db.view" -> SHOW CREATE VIEW
    QStringList triggers;
    QStringList foreignKeys;
};

// Needs a running server.
inline ServerState Record(testsupport::MariaDbServer& server)
{
    ServerState state;
    // Ordered by schema and name, so two servers holding the same objects produce the same
    // sequence.
    const QStringList tables = server.Query(QStringLiteral("SELECT TABLE_SCHEMA, TABLE_NAME, TABLE_TYPE FROM information_schema.TABLES "
                                                           "WHERE TABLE_SCHEMA IN ") + InList() + QStringLiteral(" ORDER BY 1, 2"))
                                   .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Every line not typed VIEW counts as a table, so seq, the sequence, is recorded with its SHOW
    // CREATE TABLE and rows.
    for (const QString& line : tables) {
        const QStringList f = line.split(QLatin1Char('\t'));
        // A line with fewer than three fields cannot be split into schema, name and type, so it is
        // passed over and not recorded.
        if (f.size() < 3)
            continue;
        // The query output escapes its fields, and names such as "rt odd-db.x" or "e`f" must be
        // restored before they are quoted again.
        const QString db = testsupport::MariaDbServer::UnescapeField(f[0]);
        const QString name = testsupport::MariaDbServer::UnescapeField(f[1]);
        const QString key = db + QLatin1Char('.') + name;
        if (f[2] == QLatin1String("VIEW")) {
            const QStringList v = server.Query(QStringLiteral("SHOW CREATE VIEW ") + QuoteIdentifier(db) + QLatin1Char('.') + QuoteIdentifier(name))
                                      .split(QLatin1Char('\t'));
            // The second column of SHOW CREATE VIEW holds the statement; a shorter reply records
            // an empty string, which then fails the comparison against a non-empty one.
            state.views[key] = v.size() > 1 ? testsupport::MariaDbServer::UnescapeField(v[1]) : QString();
        } else {
            // Normalized so that differences NormalizedCreateTable removes do not count as a
            // changed table.
            state.tables[key] = NormalizedCreateTable(server.ShowCreateTable(db, name));
            state.rows[key] = server.TableRows(db, name);
        }
    }
    // Sorted by schema, table, timing, event and action order, so the FOLLOWS order of child_bi
    // and child_bi2 shows up as a position in the list. DEFINER and SQL_MODE are included, so a
    // save that drops a definer or mode fails.
    state.triggers = server.Query(QStringLiteral("SELECT TRIGGER_SCHEMA, TRIGGER_NAME, EVENT_MANIPULATION, EVENT_OBJECT_TABLE, ACTION_ORDER, "
                                                 "ACTION_TIMING, ACTION_STATEMENT, DEFINER, SQL_MODE FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA IN ")
                                  + InList() + QStringLiteral(" ORDER BY 1, 4, 6, 3, 5"))
                         .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The subquery joins each key's column pairs in ordinal order, so fk_parent reads "pa>a,pb>b"
    // and a swapped column pair shows up as a difference.
    state.foreignKeys =
        server.Query(QStringLiteral("SELECT r.CONSTRAINT_SCHEMA, r.CONSTRAINT_NAME, r.TABLE_NAME, r.UNIQUE_CONSTRAINT_SCHEMA, r.REFERENCED_TABLE_NAME, "
                                    "r.UPDATE_RULE, r.DELETE_RULE, (SELECT GROUP_CONCAT(k.COLUMN_NAME, '>', k.REFERENCED_COLUMN_NAME ORDER BY k.ORDINAL_POSITION) "
                                    "FROM information_schema.KEY_COLUMN_USAGE k WHERE k.CONSTRAINT_SCHEMA = r.CONSTRAINT_SCHEMA "
                                    "AND k.CONSTRAINT_NAME = r.CONSTRAINT_NAME AND k.TABLE_NAME = r.TABLE_NAME) "
                                    "FROM information_schema.REFERENTIAL_CONSTRAINTS r WHERE r.CONSTRAINT_SCHEMA IN ")
                     + InList() + QStringLiteral(" ORDER BY 1, 2"))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return state;
}

// The original server writes the schema, what it holds is recorded, and it stops so that its data
// folder can be read; false, with why, when one of these fails.
inline bool WriteRoundTripSchema(testsupport::MariaDbServer& original, ServerState& before, QString& why)
{
    // A failure anywhere in the script stops here with the server's reason in why; no snapshot is
    // taken.
    if (!original.Exec(QString::fromUtf8(kRoundTripSchema), &why))
        return false;
    // Taken before StopClean, since Record must query the running server.
    before = Record(original);
    // The count is 1 in rt_ref, 9 in rt_main including seq, and 6 in the odd database. Fewer means
    // part of the script did not take effect even though Exec succeeded.
    if (before.tables.size() != 16) {
        why = QStringLiteral("the original server holds %1 tables, not 16").arg(before.tables.size());
        return false;
    }
    // Runs last, so the data folder is read only after the snapshot exists and the server has shut
    // down cleanly.
    return original.StopClean(&why);
}

// The saved server holds the same tables, rows, views, triggers and foreign keys as the original.
inline void ExpectSameState(const ServerState& after, const ServerState& before)
{
    // Comparing the key lists first reports missing or extra tables at once; the loop below uses
    // value(), which gives an empty result for a missing key, so each table still reports its own
    // failure.
    EXPECT_EQ(after.tables.keys(), before.tables.keys());
    for (auto it = before.tables.begin(); it != before.tables.end(); ++it) {
        // Names the table in each failure below.
        SCOPED_TRACE(it.key().toStdString());
        // Compared as std::string so that a failure prints both statements in full.
        EXPECT_EQ(after.tables.value(it.key()).toStdString(), it.value().toStdString());
        EXPECT_EQ(after.rows.value(it.key()), before.rows.value(it.key()));
    }
    EXPECT_EQ(after.views, before.views);
    // Compares whole result lines, including order, definers and sql_mode.
    EXPECT_EQ(after.triggers, before.triggers);
    EXPECT_EQ(after.foreignKeys, before.foreignKeys);
}

} // namespace scripttest
