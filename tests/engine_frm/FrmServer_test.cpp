// The .frm reader against a live MariaDB server: the server creates the oracle schema, is shut
// down cleanly, and every table the engine rebuilds from the data folder must match what the
// server itself reported for it (SHOW CREATE TABLE and information_schema).

#include "FrmWalk.h"
#include "ShowCreate.h"

#include "engine/FileNameCodec.h"
#include "tests/support/MariaDbServer.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// Starts a MariaDB server, loads the oracle schema and records two things before stopping it: each
// table's SHOW CREATE TABLE text, and each column's collation from information_schema. After a
// clean stop, FrmWalk reads the same data folder. Every rebuilt table is checked against what the
// server printed: its column and key lines, engine name, comment and partition text. Column
// collations are checked through the engine's catalogue, followed by a table of default records
// and a few facts about hidden columns, row options, data files and keys. All queries must run
// before StopClean and the walk only after it, since the server is gone once stopped.
struct ServerColumn {
    QString collation;
};

TEST(FrmServer, OracleSchemaMatchesTheServer)
{
    // The fixed UTC zone makes the server print TIMESTAMP defaults such as t_time.p's 1970-01-01
    // 00:00:01.500000 in UTC, so they can match the records.
    testsupport::MariaDbServer server({QStringLiteral("--default-time-zone=+00:00")});
    LUMIVAULT_REQUIRE_MARIADB(server);
    QString why;
    ASSERT_TRUE(server.LoadFile(QStringLiteral(LUMIVAULT_SOURCE_DIR "/tests/engine_frm/data/oracle_schema.sql"), &why))
        << why.toStdString();

    // What the server says, recorded before it stops.
    const QStringList tables =
        server.Query(QStringLiteral("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA='oracle' "
                                    "ORDER BY TABLE_NAME"))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // A short table list stops the test here instead of letting the loops below pass over too few
    // tables.
    ASSERT_GE(tables.size(), 20);
    // QMap keeps its keys sorted, so tables are checked in name order.
    QMap<QString, QString> showCreate;
    for (const QString& t : tables) {
        // Query output comes back escaped; names are unescaped before they become map keys and
        // SHOW CREATE arguments.
        const QString name = testsupport::MariaDbServer::UnescapeField(t);
        showCreate[name] = server.ShowCreateTable(QStringLiteral("oracle"), name);
    }
    // table \t column \t collation (NULL for none)
    const QStringList collations =
        server.Query(QStringLiteral("SELECT TABLE_NAME, COLUMN_NAME, IFNULL(COLLATION_NAME,'') FROM information_schema.COLUMNS "
                                    "WHERE TABLE_SCHEMA='oracle' ORDER BY TABLE_NAME, ORDINAL_POSITION"))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // From here on only the files the server left behind are read.
    ASSERT_TRUE(server.StopClean(&why)) << why.toStdString();

    frmtest::FrmWalk walk({server.DataDir() + QStringLiteral("/oracle/")}, server.DataDir() + QStringLiteral("/ibdata1"));
    // Any log line sent during the walk fails the test, and every collected line is printed with
    // the failure.
    EXPECT_TRUE(walk.window.logs.isEmpty()) << walk.window.logs.join(QLatin1Char('\n')).toStdString();
    const MySqlInfo* db = walk.Database(QStringLiteral("oracle"));
    ASSERT_NE(db, nullptr);

    for (auto it = showCreate.cbegin(); it != showCreate.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        // The .frm is found under the file-name form of the table name, so each server name is
        // encoded before lookup.
        const TableInformation* table = frmtest::FrmWalk::Table(db, EncodeMySqlFileName(it.key()));
        ASSERT_NE(table, nullptr);
        // ServerLines drops the header, the closing line, foreign keys and charset clauses,
        // leaving the same set of lines ShowCreateLines builds.
        const QStringList expected = frmtest::ServerLines(it.value());
        const QStringList got = frmtest::ShowCreateLines(*table);
        // The sizes are asserted first so the index loop below never reads past either list; on
        // mismatch the whole rebuilt text is printed.
        ASSERT_EQ(got.size(), expected.size()) << got.join(QLatin1Char('\n')).toStdString();
        for (int i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i].toStdString(), expected[i].toStdString());
        // Takes the word after the first "ENGINE=" up to a space, then cuts it at a newline, so ")
        // ENGINE=InnoDB DEFAULT ..." gives "InnoDB".
        const QString engine = it.value().section(QStringLiteral("ENGINE="), 1).section(QLatin1Char(' '), 0, 0);
        EXPECT_EQ(table->strEngineName.toStdString(), engine.section(QLatin1Char('\n'), 0, 0).toStdString());
        // Column comments print as "COMMENT '...'" without "=", so only the table option matches;
        // the text runs to the end, its closing quote is chopped and doubled quotes are undone.
        QString comment = it.value().section(QStringLiteral(" COMMENT='"), 1);
        if (!comment.isEmpty()) {
            comment.chop(1);
            EXPECT_EQ(table->strComment.toStdString(), comment.replace(QLatin1String("''"), QLatin1String("'")).toStdString());
        }
        // The partition clause is compared from its leading space to the end of the server text.
        const qsizetype partition = it.value().indexOf(QStringLiteral(" PARTITION BY "));
        if (partition > 0) {
            EXPECT_EQ(table->strPartitionText.toStdString(), it.value().mid(partition).toStdString());
        }
    }

    // Collations of every column, by the catalogue's name for the recorded id.
    for (const QString& line : collations) {
        // IFNULL turns a missing collation into an empty field, so every row still splits into
        // exactly three fields.
        const QStringList f = line.split(QLatin1Char('\t'));
        ASSERT_EQ(f.size(), 3);
        const QString tableName = testsupport::MariaDbServer::UnescapeField(f[0]);
        const QString columnName = testsupport::MariaDbServer::UnescapeField(f[1]);
        if (f[2].isEmpty())
            continue;  // numbers, dates, geometry
        const TableInformation* table = frmtest::FrmWalk::Table(db, EncodeMySqlFileName(tableName));
        ASSERT_NE(table, nullptr) << tableName.toStdString();
        // Columns form a singly linked list from pFirstColumn, searched by name.
        const ColumnInformation* c = table->pFirstColumn.get();
        while (c && c->strName != columnName)
            c = c->pNext.get();
        ASSERT_NE(c, nullptr) << columnName.toStdString();
        // The name comes from the catalogue for the collation id stored in the record, and it is
        // trimmed before comparison.
        EXPECT_EQ(walk.repair->GetMariaDbCollationName(c->nCollationId).trimmed().toStdString(), f[2].toStdString())
            << tableName.toStdString() << "." << columnName.toStdString();
    }

    // The records themselves, for a few defaults of each kind (kind: 0 none, 1 NULL, 2 literal, 3 expression).
    struct Case {
        const char* table;
        const char* column;
        // Expected nDefaultKind, using the codes listed above; kind 1 always pairs with the text
        // "NULL", and kind 0 with an empty text.
        int kind;
        const char* text;  // UTF-8
        // Expected strOnUpdate, empty when none; t_time.r shows that a NULL default can still
        // carry an ON UPDATE clause.
        const char* onUpdate;
    };
    const Case cases[] = {
        {"t_int", "a", 2, "-128", ""},           {"t_int", "h", 2, "4294967295", ""},
        {"t_int", "i", 2, "-9223372036854775808", ""}, {"t_int", "j", 2, "18446744073709551615", ""},
        {"t_int", "o", 2, "-1", ""},             {"t_int", "m", 0, "", ""},
        {"t_int", "n", 1, "NULL", ""},           {"t_int", "id", 0, "", ""},
        {"t_num", "k", 2, "-0.500", ""},         {"t_num", "b", 2, "99999", ""},
        {"t_float", "b", 2, "1e15", ""},         {"t_float", "k", 2, "123457000", ""},
        {"t_bit", "d", 3, "b'1000000000001'", ""}, {"t_bit_myisam", "i", 3, "b'10000000000000001'", ""},
        {"t_time", "b", 2, "0000-00-00", ""},    {"t_time", "l", 2, "0000-00-00 00:00:00", ""},
        {"t_time", "e", 2, "-00:00:01.000001", ""}, {"t_time", "p", 2, "1970-01-01 00:00:01.500000", ""},
        {"t_time", "i", 3, "CURRENT_TIMESTAMP", "CURRENT_TIMESTAMP"}, {"t_time", "j", 3, "CURRENT_TIMESTAMP(3)", ""},
        {"t_time", "r", 1, "NULL", "CURRENT_TIMESTAMP"}, {"t_time", "n", 2, "2155", ""},
        {"t_str", "b", 2, "back\\slash", ""},    {"t_str", "c", 2, "", ""},
        {"t_str", "h", 2, "\xc3\x9c", ""},        {"t_str", "i", 2, "ucs", ""},
        {"t_str", "e", 0, "", ""},               {"t_str", "u", 3, "'text default'", ""},
        {"t_enum", "c", 2, "b,d", ""},           {"t_enum", "d", 2, "", ""},
        {"t_enum", "i", 2, "s00,s63", ""},       {"t_enum", "j", 2, "v299", ""},
        {"t_enum", "f", 2, "v", ""},             {"t_enum", "l", 2, "\xe4\xb8\xad\xe6\x96\x87", ""},
        {"t_gen", "d", 3, "`a` + 1", ""},        {"t_gen", "b", 0, "", ""},
    };
    for (const Case& k : cases) {
        // These names are plain ASCII, so they are used as file names without encoding.
        const TableInformation* table = frmtest::FrmWalk::Table(db, QString::fromUtf8(k.table));
        ASSERT_NE(table, nullptr) << k.table;
        const ColumnInformation* c = table->pFirstColumn.get();
        while (c && c->strName != QString::fromUtf8(k.column))
            c = c->pNext.get();
        ASSERT_NE(c, nullptr) << k.table << "." << k.column;
        EXPECT_EQ(c->nDefaultKind, k.kind) << k.table << "." << k.column;
        EXPECT_EQ(c->strDefault.toStdString(), k.text) << k.table << "." << k.column;
        EXPECT_EQ(c->strOnUpdate.toStdString(), k.onUpdate) << k.table << "." << k.column;
    }

    // Hidden columns the server made: the long UNIQUE hash (virtual) and the versioning period.
    const TableInformation* longUnique = frmtest::FrmWalk::Table(db, QStringLiteral("t_long_unique"));
    ASSERT_NE(longUnique, nullptr);
    // The count of 4 includes the hidden hash column, and the last column carries the nInvisible
    // value 3.
    ASSERT_EQ(longUnique->nColumnCount, 4);
    EXPECT_EQ(longUnique->pLastColumn->nInvisible, 3);
    // The server keeps the hashed key last: PRIMARY, ut (an ordinary unique key), ub.
    EXPECT_EQ(longUnique->arrKeys[1].nAlgorithm, 0);
    EXPECT_EQ(longUnique->arrKeys.last().nAlgorithm, 5);
    const TableInformation* versioned = frmtest::FrmWalk::Table(db, QStringLiteral("t_versioned"));
    ASSERT_NE(versioned, nullptr);
    EXPECT_EQ(versioned->bSystemVersioned, 1);
    // An nInvisible value of 2 hides the column from ShowCreateLines, which skips every column at
    // 2 or above.
    EXPECT_EQ(versioned->pLastColumn->nInvisible, 2);
    // The period the .frm keeps names them: row_start, then row_end, the last two columns.
    QList<int> periods;
    for (const ColumnInformation* c = versioned->pFirstColumn.get(); c; c = c->pNext.get())
        periods.append(c->nPeriod);
    // nPeriod in column order: 0 for ordinary columns, then 1 and 2 for the start and end columns.
    EXPECT_EQ(periods, (QList<int>{0, 0, 1, 2}));
    const TableInformation* options = frmtest::FrmWalk::Table(db, QStringLiteral("t_options"));
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->nMaxRows, 100u);
    EXPECT_EQ(options->nMinRows, 2u);
    EXPECT_EQ(options->nAvgRowLength, 50u);

    // Data files of the engines the row readers know.
    const TableInformation* part = frmtest::FrmWalk::Table(db, QStringLiteral("t_part_sub"));
    ASSERT_NE(part, nullptr);
    // strEngine is the lowercase engine key, not the printed ENGINE= name in strEngineName.
    EXPECT_EQ(part->arrDataFiles.size(), 4);
    EXPECT_EQ(part->strEngine, QStringLiteral("innodb"));
    const TableInformation* wide = frmtest::FrmWalk::Table(db, QStringLiteral("t_wide"));
    ASSERT_NE(wide, nullptr);
    ASSERT_EQ(wide->arrKeys.size(), 2);
    // Ordinals are 1-based, since ShowCreateLines reads cols[ordinal - 1]; 300 is above 255, so a
    // one-byte value could not hold it.
    EXPECT_EQ(wide->arrKeys[0].nColumnOrdinal, 300);
}

} // namespace
