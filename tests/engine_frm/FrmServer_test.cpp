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

struct ServerColumn {
    QString collation;
};

TEST(FrmServer, OracleSchemaMatchesTheServer)
{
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
    ASSERT_GE(tables.size(), 20);
    QMap<QString, QString> showCreate;
    for (const QString& t : tables) {
        const QString name = testsupport::MariaDbServer::UnescapeField(t);
        showCreate[name] = server.ShowCreateTable(QStringLiteral("oracle"), name);
    }
    // table \t column \t collation (NULL for none)
    const QStringList collations =
        server.Query(QStringLiteral("SELECT TABLE_NAME, COLUMN_NAME, IFNULL(COLLATION_NAME,'') FROM information_schema.COLUMNS "
                                    "WHERE TABLE_SCHEMA='oracle' ORDER BY TABLE_NAME, ORDINAL_POSITION"))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_TRUE(server.StopClean(&why)) << why.toStdString();

    frmtest::FrmWalk walk({server.DataDir() + QStringLiteral("/oracle/")}, server.DataDir() + QStringLiteral("/ibdata1"));
    EXPECT_TRUE(walk.window.logs.isEmpty()) << walk.window.logs.join(QLatin1Char('\n')).toStdString();
    const MySqlInfo* db = walk.Database(QStringLiteral("oracle"));
    ASSERT_NE(db, nullptr);

    for (auto it = showCreate.cbegin(); it != showCreate.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        const TableInformation* table = frmtest::FrmWalk::Table(db, EncodeMySqlFileName(it.key()));
        ASSERT_NE(table, nullptr);
        const QStringList expected = frmtest::ServerLines(it.value());
        const QStringList got = frmtest::ShowCreateLines(*table);
        ASSERT_EQ(got.size(), expected.size()) << got.join(QLatin1Char('\n')).toStdString();
        for (int i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i].toStdString(), expected[i].toStdString());
        const QString engine = it.value().section(QStringLiteral("ENGINE="), 1).section(QLatin1Char(' '), 0, 0);
        EXPECT_EQ(table->strEngineName.toStdString(), engine.section(QLatin1Char('\n'), 0, 0).toStdString());
        const QString comment = it.value().section(QStringLiteral(" COMMENT='"), 1);
        if (!comment.isEmpty())
            EXPECT_EQ(table->strComment.toStdString(),
                      comment.chopped(1).replace(QLatin1String("''"), QLatin1String("'")).toStdString());
        if (it.value().contains(QLatin1String("PARTITION BY")))
            EXPECT_FALSE(table->strPartitionText.isEmpty());
    }

    // Collations of every column, by the catalogue's name for the recorded id.
    for (const QString& line : collations) {
        const QStringList f = line.split(QLatin1Char('\t'));
        ASSERT_EQ(f.size(), 3);
        const QString tableName = testsupport::MariaDbServer::UnescapeField(f[0]);
        const QString columnName = testsupport::MariaDbServer::UnescapeField(f[1]);
        if (f[2].isEmpty())
            continue;  // numbers, dates, geometry
        const TableInformation* table = frmtest::FrmWalk::Table(db, EncodeMySqlFileName(tableName));
        ASSERT_NE(table, nullptr) << tableName.toStdString();
        const ColumnInformation* c = table->pFirstColumn.get();
        while (c && c->strName != columnName)
            c = c->pNext.get();
        ASSERT_NE(c, nullptr) << columnName.toStdString();
        EXPECT_EQ(walk.repair->GetMariaDbCollationName(c->nCollationId).trimmed().toStdString(), f[2].toStdString())
            << tableName.toStdString() << "." << columnName.toStdString();
    }

    // Data files of the engines the row readers know.
    const TableInformation* part = frmtest::FrmWalk::Table(db, QStringLiteral("t_part_sub"));
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->arrDataFiles.size(), 4);
    EXPECT_EQ(part->strEngine, QStringLiteral("innodb"));
    const TableInformation* wide = frmtest::FrmWalk::Table(db, QStringLiteral("t_wide"));
    ASSERT_NE(wide, nullptr);
    ASSERT_EQ(wide->arrKeys.size(), 2);
    EXPECT_EQ(wide->arrKeys[0].nColumnOrdinal, 300);
}

} // namespace
