// Roots and foreign keys read from the ibdata1 of a data folder that a real MariaDB server wrote,
// against what that server reported before it stopped.

#include "tests/engine_sysdict/DictTestHelpers.h"

#include "core/LumivaultApp.h"
#include "engine/FileNameCodec.h"
#include "engine/MySqlRepair.h"
#include "engine/SqlText.h"
#include "tests/support/MariaDbServer.h"

#include <gtest/gtest.h>

namespace {

QList<QStringList> Rows(testsupport::MariaDbServer& server, const QString& sql)
{
    QList<QStringList> rows;
    QString why;
    const QString out = server.Query(sql, &why);
    EXPECT_TRUE(why.isEmpty()) << why.toStdString();
    for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        QStringList fields;
        for (const QString& field : line.split(QLatin1Char('\t')))
            fields.append(testsupport::MariaDbServer::UnescapeField(field));
        rows.append(fields);
    }
    return rows;
}

QString Rule(const QString& clause, const QString& rule)
{
    // RESTRICT is InnoDB's behaviour without a clause; the dictionary keeps no bit for it.
    return rule == QLatin1String("RESTRICT") ? QString() : clause + QLatin1Char(' ') + rule;
}

// Every kind of rule, keys over several columns, column names holding a comma, references across databases both ways, names that
// need the file-name encoding (a dash, a space, non-ASCII letters), a constraint name holding "/",
// a 64-character name, a generated name, and tables in the system tablespace. The bulk tables make
// SYS_TABLES, SYS_INDEXES, SYS_FOREIGN and SYS_FOREIGN_COLS grow past one page each.
QString SchemaSql(int bulkTables)
{
    QString sql = QString::fromUtf8(
        "CREATE DATABASE shop; CREATE DATABASE `other-db`; CREATE DATABASE `Größe`;\n"
        "CREATE TABLE shop.parent (id INT PRIMARY KEY, a INT, b INT, `a,b` INT, UNIQUE KEY (a, b),\n"
        "  UNIQUE KEY (`a,b`, id)) ENGINE=InnoDB;\n"
        "CREATE TABLE `other-db`.`ref table` (x INT, y VARCHAR(20), PRIMARY KEY (x, y)) ENGINE=InnoDB;\n"
        "CREATE TABLE `Größe`.`übersicht` (`schlüssel` INT PRIMARY KEY) ENGINE=InnoDB;\n"
        "CREATE TABLE shop.child (id INT PRIMARY KEY, p INT, a INT, b INT, x INT, y VARCHAR(20), s INT, q INT,\n"
        "  `c,d` INT, e INT,\n"
        "  CONSTRAINT `fk,comma` FOREIGN KEY (`c,d`, e) REFERENCES parent (`a,b`, id),\n"
        "  CONSTRAINT fk_cascade FOREIGN KEY (p) REFERENCES parent (id) ON DELETE CASCADE ON UPDATE CASCADE,\n"
        "  CONSTRAINT fk_setnull FOREIGN KEY (a, b) REFERENCES parent (a, b) ON DELETE SET NULL ON UPDATE SET NULL,\n"
        "  CONSTRAINT `fk cross/db` FOREIGN KEY (x, y) REFERENCES `other-db`.`ref table` (x, y)\n"
        "    ON DELETE NO ACTION ON UPDATE NO ACTION,\n"
        "  CONSTRAINT `fk_ñandú_Größe_aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa` FOREIGN KEY (s)\n"
        "    REFERENCES `Größe`.`übersicht` (`schlüssel`) ON DELETE RESTRICT ON UPDATE CASCADE,\n"
        "  FOREIGN KEY (q) REFERENCES parent (id) ON DELETE SET NULL) ENGINE=InnoDB;\n"
        "CREATE TABLE `other-db`.`kind-of child` (k INT PRIMARY KEY, a INT, b INT,\n"
        "  CONSTRAINT back_to_shop FOREIGN KEY (b, a) REFERENCES shop.parent (a, b) ON UPDATE NO ACTION) "
        "ENGINE=InnoDB;\n");
    // A 64-character name that the file-name encoding makes three times as long.
    sql += QStringLiteral("CREATE TABLE shop.`") + QString(64, QChar(0x00E9)) +
           QStringLiteral(
               "` (`ключ` INT PRIMARY KEY, `родитель` INT, CONSTRAINT `внешний ключ` "
               "FOREIGN KEY (`родитель`) REFERENCES parent (id) ON DELETE CASCADE) ENGINE=InnoDB;\n"
               "SET GLOBAL innodb_file_per_table = OFF;\n"
               "CREATE TABLE shop.in_system_tablespace (id INT PRIMARY KEY, p INT,\n"
               "  CONSTRAINT fk_system FOREIGN KEY (p) REFERENCES parent (id) ON DELETE CASCADE) ENGINE=InnoDB;\n");
    for (int i = 0; i < bulkTables; ++i) {
        // Every other bulk table gets its own .ibd file.
        sql += QStringLiteral("SET GLOBAL innodb_file_per_table = %1;\n").arg(i % 2);
        sql += QStringLiteral(
                   "CREATE TABLE shop.bulk_table_with_a_name_long_enough_to_fill_pages_%1 (id INT PRIMARY KEY, p INT, "
                   "CONSTRAINT fk_bulk_constraint_with_a_name_long_enough_to_fill_pages_%1 FOREIGN KEY (p) "
                   "REFERENCES parent (id) ON UPDATE CASCADE) ENGINE=InnoDB;\n")
                   .arg(i, 4, 10, QLatin1Char('0'));
    }
    sql += QStringLiteral("SET GLOBAL innodb_file_per_table = ON;\n");
    return sql;
}

TEST(SysDictionaryServer, RootsAndForeignKeysEqualWhatTheServerReports)
{
    testsupport::MariaDbServer server({QStringLiteral("--innodb-flush-log-at-trx-commit=0")});
    LUMIVAULT_REQUIRE_MARIADB(server);
    QString why;
    ASSERT_TRUE(server.Exec(SchemaSql(320), &why)) << why.toStdString();

    // Roots of every clustered index, as the server's dictionary cache knows them.
    QMap<QString, quint32> roots;
    for (const QStringList& row :
         Rows(server, QStringLiteral("SELECT t.NAME, i.PAGE_NO FROM information_schema.INNODB_SYS_TABLES t "
                                     "JOIN information_schema.INNODB_SYS_INDEXES i ON i.TABLE_ID = t.TABLE_ID "
                                     "WHERE (i.TYPE & 1) = 1 AND t.NAME LIKE '%/%'")))
        roots.insert(row.value(0), row.value(1).toUInt());
    ASSERT_GE(roots.size(), 320 + 7);

    QStringList expectedKeys;
    for (const QStringList& r : Rows(
             server, QStringLiteral(
                         "SELECT r.CONSTRAINT_SCHEMA, r.TABLE_NAME, r.CONSTRAINT_NAME, r.UNIQUE_CONSTRAINT_SCHEMA, "
                         "r.REFERENCED_TABLE_NAME, r.DELETE_RULE, r.UPDATE_RULE, "
                         "GROUP_CONCAT(CONCAT('`', REPLACE(k.COLUMN_NAME, '`', '``'), '`') "
                         "ORDER BY k.ORDINAL_POSITION SEPARATOR ','), "
                         "GROUP_CONCAT(CONCAT('`', REPLACE(k.REFERENCED_COLUMN_NAME, '`', '``'), '`') "
                         "ORDER BY k.ORDINAL_POSITION SEPARATOR ',') "
                         "FROM information_schema.REFERENTIAL_CONSTRAINTS r JOIN information_schema.KEY_COLUMN_USAGE k "
                         "ON k.CONSTRAINT_SCHEMA = r.CONSTRAINT_SCHEMA AND k.TABLE_NAME = r.TABLE_NAME "
                         "AND k.CONSTRAINT_NAME = r.CONSTRAINT_NAME AND k.REFERENCED_TABLE_NAME IS NOT NULL "
                         "GROUP BY r.CONSTRAINT_SCHEMA, r.TABLE_NAME, r.CONSTRAINT_NAME"))) {
        expectedKeys.append(dicttest::Describe(EncodeMySqlFileName(r[0]), EncodeMySqlFileName(r[1]), r[2], r[7],
                                               EncodeMySqlFileName(r[3]), EncodeMySqlFileName(r[4]), r[8],
                                               Rule(QStringLiteral("ON DELETE"), r[5]),
                                               Rule(QStringLiteral("ON UPDATE"), r[6])));
    }
    expectedKeys.sort();
    // A SYS_FOREIGN record of a bulk key takes some 170 bytes: 329 keys fill several pages.
    ASSERT_EQ(expectedKeys.size(), 320 + 9);
    ASSERT_TRUE(server.StopClean(&why)) << why.toStdString();

    const QString ibdata = server.DataDir() + QStringLiteral("/ibdata1");
    // The dictionary trees this test means to descend are more than one level deep.
    const QByteArray system = dicttest::ReadAll(ibdata);
    const auto* bytes = reinterpret_cast<const quint8*>(system.constData());
    ASSERT_GT(platform::ReadBE16(bytes + 8 * dicttest::kLogicalPage + PAGE_LEVEL), 0) << "SYS_TABLES";
    ASSERT_GT(platform::ReadBE16(bytes + 11 * dicttest::kLogicalPage + PAGE_LEVEL), 0) << "SYS_INDEXES";

    theApp.m_bFolderMode = 1;
    theApp.m_strIbdataPath = ibdata;
    theApp.m_bStopRequested = 0;
    MySqlRepair repair;
    int inSystemTablespace = 0;
    for (auto it = roots.cbegin(); it != roots.cend(); ++it) {
        EXPECT_EQ(repair.FindTableInSysTables(it.key()), it.value()) << it.key().toStdString();
        inSystemTablespace += it.value() > 3 ? 1 : 0;
    }
    EXPECT_GE(inSystemTablespace, 160);
    EXPECT_EQ(dicttest::Describe(repair.m_arrForeignKeys), expectedKeys);
    theApp.m_bFolderMode = 0;
    theApp.m_strIbdataPath.clear();
}

} // namespace
