// The walk over the selected database folders: which folders are listed, which files are read,
// and where a table's data files are found.

#include "FrmWalk.h"

#include "tests/support/Fixtures.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

QByteArray FixtureFile(const QString& root, const QString& name)
{
    QFile f(root + QStringLiteral("/datadir/fixdb/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(FrmWalkFolders, ViewsOnlyTriggersOnlyAndEmptyFolders)
{
    LUMIVAULT_REQUIRE_FIXTURE(root, "mariadb-10.11.19-generated-16k");
    const QString base = testsupport::FreshWorkFolder();
    const QString views = base + QStringLiteral("/views/");
    const QString triggers = base + QStringLiteral("/triggers/");
    const QString empty = base + QStringLiteral("/empty/");
    ASSERT_TRUE(testsupport::WriteFile(views + QStringLiteral("v.frm"), FixtureFile(root, QStringLiteral("v_child_parent.frm"))));
    ASSERT_TRUE(testsupport::WriteFile(triggers + QStringLiteral("t.TRG"), FixtureFile(root, QStringLiteral("t_child.TRG"))));
    ASSERT_TRUE(testsupport::WriteFile(empty + QStringLiteral("db.opt"), "default-character-set=utf8mb4\n"));

    theApp.m_bSourceMariaDb = 0;  // a view names no server: the kind the walk starts with stays
    frmtest::FrmWalk walk({views, triggers, empty});
    const MySqlInfo* v = walk.Database(QStringLiteral("views"));
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->listTables.empty());
    EXPECT_EQ(v->arrViewFiles, QStringList{views + QStringLiteral("v.frm")});
    const MySqlInfo* t = walk.Database(QStringLiteral("triggers"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->arrTriggerFiles, QStringList{triggers + QStringLiteral("t.TRG")});
    EXPECT_EQ(walk.Database(QStringLiteral("empty")), nullptr);
    // A view counts as a definition file.
    EXPECT_EQ(theApp.m_bTablesFound, 1);
    EXPECT_EQ(theApp.m_bSourceMariaDb, 0);
}

TEST(FrmWalkFolders, StopBeforeTheWalkReadsNothing)
{
    LUMIVAULT_REQUIRE_FIXTURE(root, "mariadb-10.11.19-generated-16k");
    theApp.m_pRepair->ResetRecoveredData();
    theApp.m_arrSelectedDatabases = {root + QStringLiteral("/datadir/fixdb/")};
    theApp.m_bTablesFound = 0;
    theApp.m_bStopRequested = 1;
    theApp.m_pRepair->ReadFrmDefinitions();
    theApp.m_bStopRequested = 0;
    EXPECT_TRUE(theApp.m_pRepair->m_listDatabases.empty());
    EXPECT_EQ(theApp.m_dlgUserMessage.strCaption, QStringLiteral("Incorrect Path"));
}

// Data files sit beside the .frm under its base name; only the extension changes, whatever else
// the path holds, and the extension is matched without regard to case.
TEST(FrmWalkFolders, DataFilesReplaceOnlyTheExtension)
{
    LUMIVAULT_REQUIRE_FIXTURE(root, "mariadb-10.11.19-generated-16k");
    const QString db = testsupport::FreshWorkFolder() + QStringLiteral("/frm.frmdata/frmdb/");
    ASSERT_TRUE(testsupport::WriteFile(db + QStringLiteral("frm_t.frm"), FixtureFile(root, QStringLiteral("t_myisam.frm"))));
    ASSERT_TRUE(testsupport::WriteFile(db + QStringLiteral("frm_t.myd"), FixtureFile(root, QStringLiteral("t_myisam.MYD"))));
    ASSERT_TRUE(testsupport::WriteFile(db + QStringLiteral("p.frm"), FixtureFile(root, QStringLiteral("t_part_myisam.frm"))));
    ASSERT_TRUE(testsupport::WriteFile(db + QStringLiteral("p.PAR"), FixtureFile(root, QStringLiteral("t_part_myisam.par"))));
    for (const char* part : {"p#p#p1.MYD", "p#P#p0.MYD", "p#P#p2.myd"})
        ASSERT_TRUE(testsupport::WriteFile(db + QString::fromLatin1(part), "x"));

    frmtest::FrmWalk walk({db});
    const MySqlInfo* info = walk.Database(QStringLiteral("frmdb"));
    ASSERT_NE(info, nullptr);
    const TableInformation* t = frmtest::FrmWalk::Table(info, QStringLiteral("frm_t"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->strEngine, QStringLiteral("myisam"));
    EXPECT_EQ(t->strDataFile, db + QStringLiteral("frm_t.myd"));
    const TableInformation* p = frmtest::FrmWalk::Table(info, QStringLiteral("p"));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->strEngine, QStringLiteral("myisam"));
    // In the order of the .par file's partition names.
    EXPECT_EQ(p->arrDataFiles, (QStringList{db + QStringLiteral("p#P#p0.MYD"), db + QStringLiteral("p#p#p1.MYD"),
                                            db + QStringLiteral("p#P#p2.myd")}));
}

} // namespace
