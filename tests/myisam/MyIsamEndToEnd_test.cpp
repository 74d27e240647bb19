// From the folder to the rows: the .frm reader's definitions of the kept MariaDB tables, then
// their records, equal to what the server returned.
#include "MyIsamTestSupport.h"
#include "core/LumivaultApp.h"
#include "engine/MySqlRepair.h"
#include "tests/support/RecordingWindow.h"

#include <gtest/gtest.h>

namespace {

// Root of the checked-in test data: the "fixmy/" folder holds the MyISAM tables, and "expected/"
// holds one TSV per table, named after the table.
const QString kData = QStringLiteral(LUMIVAULT_SOURCE_DIR "/tests/myisam/data/");

TEST(MyIsamEndToEnd, FrmDefinitionsReadTheKeptTablesAsTheServerDid)
{
    // The repair engine is the application's single instance, so its earlier results are reset
    // before this read and the window pointers are set only around it.
    MySqlRepair* repair = theApp.m_pRepair;
    testsupport::RecordingWindow window;
    repair->ResetRecoveredData();
    repair->m_hWndMain = &window;
    repair->m_hWndNotify = &window;
    theApp.m_bFolderMode = 0;
    theApp.m_bStopRequested = 0;
    theApp.m_arrPartitionedTables.clear();
    theApp.m_arrSelectedDatabases = {kData + QStringLiteral("fixmy/")};
    repair->ReadFrmDefinitions();
    // The recording window lives on this test's stack, so the engine's pointers to it are cleared
    // before it goes out of scope.
    repair->m_hWndMain = nullptr;
    repair->m_hWndNotify = nullptr;
    // Only one database folder is selected. On failure, the message prints every recorded log line
    // to show why the .frm read found something else.
    ASSERT_EQ(repair->m_listDatabases.size(), 1u) << window.logs.join(QLatin1Char('\n')).toStdString();

    const QStringList tables{"t_fix_types", "t_dyn_types",  "t_pack9",        "t_pack17", "t_pack24",
                             "t_many",      "t_zero_count", "t_old_temporal", "t_uuid",   "t_float_fixed"};
    int checked = 0;
    for (const auto& table : repair->m_listDatabases.front()->listTables) {
        // Tables not in the list are skipped. The check at the end makes sure every listed table
        // was found, so a missing one fails rather than passing unnoticed.
        if (!tables.contains(table->strName))
            continue;
        ++checked;
        SCOPED_TRACE(table->strName.toStdString());
        EXPECT_EQ(table->strEngine, QStringLiteral("myisam"));
        QString indexPath = table->strDataFile;
        // QString::replace swaps every ".MYD", so ".../t_many.MYD" becomes ".../t_many.MYI".
        indexPath.replace(QStringLiteral(".MYD"), QStringLiteral(".MYI"));
        const myisamtest::Decoded d = myisamtest::DecodeTable(*table, indexPath, "latin1");
        ASSERT_TRUE(d.error.isEmpty()) << d.error.toStdString();
        EXPECT_TRUE(d.damage.isEmpty());
        const QList<QStringList> expected =
            myisamtest::ReadTsv(kData + QStringLiteral("expected/") + table->strName + QStringLiteral(".tsv"));
        const QList<QStringList> actual = myisamtest::AsCells(d.rows);
        ASSERT_EQ(actual.size(), expected.size());
        // Cells are compared only up to the shorter row's width. The row count is asserted equal
        // just above, and each failure names the row by its first expected cell.
        for (qsizetype r = 0; r < expected.size(); ++r)
            for (qsizetype k = 0; k < expected[r].size() && k < actual[r].size(); ++k)
                EXPECT_EQ(actual[r][k].toStdString(), expected[r][k].toStdString())
                    << "row " << expected[r].value(0).toStdString() << " column " << k;
    }
    EXPECT_EQ(checked, tables.size());
}

} // namespace
