// The record count a preview gives: every leaf's rows, however many leaves, the same as a save counts.

#include "tests/innodb/InnoDbTestSupport.h"

#include "tests/support/MariaDbServer.h"

#include <gtest/gtest.h>

using namespace innodbtest;

TEST_F(MariaDbRowsTest, APreviewOfALargeTableCountsEveryRowAsASaveDoes)
{
    testsupport::MariaDbServer server;
    LUMIVAULT_REQUIRE_MARIADB(server);
    QString why;
    // About 60 rows a leaf page: some 1,300 leaves.
    ASSERT_TRUE(server.Exec(QStringLiteral("CREATE DATABASE big; CREATE TABLE big.t (id INT NOT NULL PRIMARY KEY, v VARCHAR(250)) "
                                           "ENGINE=InnoDB; USE big; INSERT INTO t SELECT seq, REPEAT('x', 240) FROM seq_1_to_80000"),
                            &why))
        << why.toStdString();
    ASSERT_TRUE(server.StopClean(&why)) << why.toStdString();
    auto table = MakeTable(QStringLiteral("t"), server.DataDir() + QStringLiteral("/big/t.ibd"), 3,
                           {{"id", 3, 11, 0, false}, {"v", 15, 250, 0, true, "", 45}});
    AddKey(table.get(), "Primary Key", {{1, 4}});

    // A preview: no save requested and no save target, yet PrepareInnoDbTable must still count the
    // rows of every leaf.
    theApp.m_bSaveRequested = 0;
    theApp.m_nSaveTarget = kSaveNone;
    theApp.m_pRepair->PrepareInnoDbTable(table.get());
    EXPECT_EQ(theApp.m_szRecordCount, QStringLiteral("80000"));

    // The same table prepared for a save to a script must count the same 80000 rows.
    theApp.m_bSaveRequested = 1;
    theApp.m_nSaveTarget = kSaveScript;
    theApp.m_pRepair->PrepareInnoDbTable(table.get());
    EXPECT_EQ(theApp.m_szRecordCount, QStringLiteral("80000"));
    // Puts the save flags back to preview, so later tests do not start with a save requested.
    theApp.m_bSaveRequested = 0;
    theApp.m_nSaveTarget = kSaveNone;
}
