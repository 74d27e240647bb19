// A Stop in the middle of a script save: the script of the table being written ends with a line
// that says its rows are incomplete, the log names the table, and the table counts as not saved;
// the tables written before the Stop are whole.

#include "engine/MySqlRepair.h"

#include "core/LumivaultApp.h"
#include "tests/support/Fixtures.h"
#include "tests/support/QtPrint.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/ScriptSave.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// Presses Stop as soon as the engine says how many records the named table holds, before any of
// its rows is written.
class StopWindow : public testsupport::RecordingWindow {
public:
    platform::LRESULT OnMessage(platform::UINT msg, platform::WPARAM wParam, platform::LPARAM lParam) override
    {
        if (msg == WM_RECOVERY_LOG && theApp.m_strSaveTable == stopAt
            && theApp.m_strMessage.startsWith(QLatin1String("Total records present")))
            theApp.m_bStopRequested = 1;
        return RecordingWindow::OnMessage(msg, wParam, lParam);
    }
    QString stopAt;
};

TEST(ScriptStop, TheTableCutShortSaysSoInItsScriptAndTheLog)
{
    LUMIVAULT_REQUIRE_FIXTURE(root, "mariadb-10.11.19-generated-16k");
    MySqlRepair& repair = *theApp.m_pRepair;
    StopWindow window;
    window.stopAt = QStringLiteral("t_many_nopk");
    repair.m_hWndMain = &window;
    struct Reset {
        ~Reset()
        {
            theApp.m_bStopRequested = 0;
            theApp.m_pRepair->m_hWndMain = nullptr;
            theApp.m_pRepair->ResetRecoveredData();
        }
    } reset;
    theApp.m_bStopRequested = 0;
    theApp.m_bFolderMode = 1;
    theApp.m_strDataFolder = root + QStringLiteral("/datadir/");
    theApp.m_strIbdataPath = theApp.m_strDataFolder + QStringLiteral("ibdata1");
    theApp.m_nServerKind = 5;
    repair.ResetRecoveredData();
    repair.ListDatabaseFolders();
    theApp.m_arrSelectedDatabases = QStringList{theApp.m_strDataFolder + QStringLiteral("fixdb/")};
    repair.ReadFrmDefinitions();
    ASSERT_EQ(repair.m_listDatabases.size(), 1u);
    const MySqlInfo& fixdb = *repair.m_listDatabases.front();

    const QString dest = testsupport::FreshWorkFolder() + QLatin1Char('/');
    testsupport::SaveAllAsScripts(repair, dest);

    const TableInformation* cut = nullptr;
    for (const auto& table : fixdb.listTables) {
        if (table->strName == window.stopAt) {
            cut = table.get();
            break;
        }
        // Written before the Stop: whole, unless no reader reads its rows yet.
        if (table->strName != QLatin1String("t_aria"))
            EXPECT_EQ(table->nSaveOutcome, TableOutcome::Whole) << table->strName.toStdString();
    }
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->nSaveOutcome, TableOutcome::Failed);
    EXPECT_EQ(cut->arrSaveProblems, QStringList{QStringLiteral("the save was stopped after 0 of its 4500 rows")});
    QFile script(dest + QStringLiteral("fixdb/fixdb_t_many_nopk.sql"));
    ASSERT_TRUE(script.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(script.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral(
        "\n-- INCOMPLETE: the save was stopped after 0 row(s) of this table; the rows after them are missing.\n")))
        << text.toStdString();
    EXPECT_TRUE(window.logs.contains(QStringLiteral("Table t_many_nopk is incomplete: the save was stopped after 0 row(s)")));
    // Nothing after the table that was cut short was written.
    EXPECT_FALSE(QFile::exists(dest + QStringLiteral("fixdb/fixdb_t_myisam.sql")));
}

} // namespace
