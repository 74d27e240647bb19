// Damaged .frm files: every truncation and a damaged byte at every offset of real definition files
// must be read without a crash; a file that cannot be read costs that table, reported in the log.

#include "FrmWalk.h"

#include "engine/FrmFormat.h"
#include "tests/support/Fixtures.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

struct DamageCase {
    const char* archive;
    const char* file;  // inside datadir/
};

class FrmDamage : public ::testing::TestWithParam<DamageCase> {
protected:
    // Reads bytes as a table .frm through the engine; true when the table was listed.
    bool ReadAsTable(const QByteArray& bytes, const QString& folder)
    {
        MySqlInfo info;
        info.strName = QStringLiteral("db");
        window.logs.clear();
        const bool read = theApp.m_pRepair->ReadFrmTableBytes(bytes, folder + QStringLiteral("t.frm"), &info);
        const bool reported = window.logs.join(QLatin1Char('\n')).contains(QStringLiteral("could not be read"));
        EXPECT_NE(read, reported) << "an unread table must be logged, a read one not";
        EXPECT_EQ(read, info.listTables.size() == 1);
        return read;
    }

    void SetUp() override
    {
        theApp.m_pRepair->m_hWndMain = &window;
        theApp.m_bStopRequested = 0;
    }
    void TearDown() override { theApp.m_pRepair->m_hWndMain = nullptr; }

    frmtest::RecordingWindow window;
};

TEST_P(FrmDamage, TruncatedAndDamagedFilesNeverCrash)
{
    QString why;
    const QString root = testsupport::UnpackFixture(QString::fromLatin1(GetParam().archive), &why);
    if (root.isEmpty())
        GTEST_SKIP() << why.toStdString();
    QFile f(root + QStringLiteral("/datadir/") + QString::fromLatin1(GetParam().file));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray original = f.readAll();
    const QString folder = testsupport::FreshWorkFolder();
    ASSERT_TRUE(ReadAsTable(original, folder));

    int readCount = 0;
    for (qsizetype n = 0; n < original.size(); ++n)
        readCount += ReadAsTable(original.left(n), folder);
    // A file cut inside its header or form information is never a table.
    EXPECT_FALSE(ReadAsTable(original.left(64), folder));

    for (qsizetype i = 0; i < original.size(); ++i) {
        for (const char value : {char(0xFF), char(0x00), char(0x80)}) {
            QByteArray damaged = original;
            damaged[i] = value;
            ReadAsTable(damaged, folder);
        }
    }
    SUCCEED() << readCount << " truncations still gave a table";
}

INSTANTIATE_TEST_SUITE_P(
    Files, FrmDamage,
    ::testing::Values(DamageCase{"mariadb-10.11.19-generated-16k", "fixdb/t_types_dynamic.frm"},
                      DamageCase{"mariadb-10.11.19-generated-16k", "fixdb/t_part_hash_sub.frm"},
                      DamageCase{"mariadb-10.11.19-generated-16k", "fixdb/t_geo.frm"},
                      DamageCase{"mysql-5.7.37-testsuite-datadir57", "sys/sys_config.frm"},
                      DamageCase{"mysql-5.7.37-testsuite-datadir57", "mysql/innodb_index_stats.frm"},
                      DamageCase{"mysql-5.0.95-hhorak-classicmodels", "classicmodels/customers.frm"}),
    [](const ::testing::TestParamInfo<DamageCase>& info) {
        QString name = QString::fromLatin1(info.param.archive).section(QLatin1Char('-'), 0, 1) + QLatin1Char('_') +
                       QString::fromLatin1(info.param.file).section(QLatin1Char('/'), -1).section(QLatin1Char('.'), 0, 0);
        for (QChar& c : name)
            if (!c.isLetterOrNumber())
                c = QLatin1Char('_');
        return name.toStdString();
    });

// A walk over a folder whose only table definition is unreadable lists the folder's other files,
// logs the damaged one and goes on.
TEST(FrmDamageWalk, UnreadableTableIsLoggedAndTheWalkGoesOn)
{
    LUMIVAULT_REQUIRE_FIXTURE(root, "mariadb-10.11.19-generated-16k");
    const QString folder = testsupport::FreshWorkFolder() + QStringLiteral("/db/");
    QFile good(root + QStringLiteral("/datadir/fixdb/t_parent.frm"));
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    const QByteArray bytes = good.readAll();
    ASSERT_TRUE(testsupport::WriteFile(folder + QStringLiteral("a_bad.frm"), bytes.left(200)));
    ASSERT_TRUE(testsupport::WriteFile(folder + QStringLiteral("b_good.frm"), bytes));
    ASSERT_TRUE(testsupport::WriteFile(folder + QStringLiteral(".hidden.frm"), bytes));
    frmtest::FrmWalk walk({folder});
    const MySqlInfo* db = walk.Database(QStringLiteral("db"));
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(db->arrTableNames, QStringList{QStringLiteral("b_good")});
    ASSERT_EQ(db->listTables.size(), 1u);
    const QStringList unread = walk.window.logs.filter(QStringLiteral("could not be read"));
    ASSERT_EQ(unread.size(), 1) << walk.window.logs.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(unread[0].contains(QStringLiteral("a_bad.frm"))) << unread[0].toStdString();
}

// The folder named "mysql" is never read; with no other folder, the walk prepares the
// "Incorrect Path" message.
TEST(FrmDamageWalk, OnlyTheMysqlFolderGivesIncorrectPath)
{
    LUMIVAULT_REQUIRE_FIXTURE(root, "mysql-5.7.37-testsuite-datadir57");
    frmtest::FrmWalk walk({root + QStringLiteral("/datadir/mysql/")});
    EXPECT_TRUE(walk.repair->m_listDatabases.empty());
    EXPECT_EQ(theApp.m_strMessage, QStringLiteral("\n\nEither incorrect path or no tables in the databases."));
    EXPECT_EQ(theApp.m_dlgUserMessage.strCaption, QStringLiteral("Incorrect Path"));
}

} // namespace
