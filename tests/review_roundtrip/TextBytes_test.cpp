// Bytes a column's character set takes although no character of it stands for them: greek keeps
// 0xD2 and 0xAE as it is given them, where ISO 8859-7 has no character. The script, loaded as a
// user loads it, and the live save give them back byte for byte, and the table is saved whole;
// InnoDB and MyISAM rows each reach them their own way.

#include "RoundTripHarness.h"

#include "tests/support/QtPrint.h"

#include <gtest/gtest.h>

using namespace reviewrt;

namespace {

struct TextBytesCase {
    const char* name;
    const char* engine;
    bool live;  // saved into a running server, not as scripts
};

class TextBytesTest : public ::testing::TestWithParam<TextBytesCase> {};

TEST_P(TextBytesTest, BytesOfNoCharacterComeBackAsTheyWere)
{
    const TextBytesCase& c = GetParam();
    const QString query = QStringLiteral("SELECT id, HEX(g), HEX(f) FROM tb.g ORDER BY id");
    testsupport::MariaDbServer original;
    LUMIVAULT_REQUIRE_MARIADB(original);
    QString why;
    ASSERT_TRUE(original.Exec(QStringLiteral("CREATE DATABASE tb;"
                                             "CREATE TABLE tb.g (id INT NOT NULL PRIMARY KEY, g VARCHAR(20) CHARACTER SET greek,"
                                             "  f CHAR(4) CHARACTER SET greek) ENGINE=%1;"
                                             "INSERT INTO tb.g VALUES (1, _greek X'41D242', _greek X'AE'), (2, 'plain', 'x'), (3, NULL, '');")
                                  .arg(QLatin1String(c.engine)),
                              &why))
        << why.toStdString();
    const QString before = original.Query(query);
    ASSERT_TRUE(before.startsWith(QStringLiteral("1\t41D242\tAE\n"))) << before.toStdString();
    ASSERT_TRUE(original.StopClean(&why)) << why.toStdString();

    testsupport::MariaDbServer restored;
    LUMIVAULT_REQUIRE_MARIADB(restored);
    RecoveryRun run;
    if (c.live) {
        ASSERT_TRUE(RecoverIntoServer(original.DataDir(), {QStringLiteral("tb")}, restored, run, &why)) << why.toStdString();
    } else {
        RecoverAsScripts(original.DataDir(), {QStringLiteral("tb")}, run);
        ASSERT_TRUE(LoadScripts(restored, run, &why)) << why.toStdString();
    }
    EXPECT_EQ(restored.Query(query).toStdString(), before.toStdString());
    const TableInformation* table = theApp.m_pRepair->m_listDatabases.front()->listTables.front().get();
    EXPECT_EQ(table->nSaveOutcome, TableOutcome::Whole) << table->arrSaveProblems.join(QLatin1Char(';')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Engines, TextBytesTest,
                         ::testing::Values(TextBytesCase{"InnoDb", "InnoDB", false}, TextBytesCase{"MyIsam", "MyISAM", false},
                                           TextBytesCase{"InnoDbLive", "InnoDB", true}, TextBytesCase{"MyIsamLive", "MyISAM", true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
