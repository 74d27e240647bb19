// A Stop in the middle of a script save: the script of the table being written ends with a line
// that says its rows are incomplete, the log names the table, and the table counts as not saved;
// the tables written before the Stop are whole.

#include "engine/MySqlRepair.h"

#include "core/LumivaultApp.h"
#include "core/Messages.h"
#include "platform/Clock.h"
#include "sqlout/ScriptText.h"
#include "tests/support/Fixtures.h"
#include "tests/support/QtPrint.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/ScriptSave.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// Presses Stop in the named table: as soon as the engine says how many records it holds (before
// any of its rows is written), or once the window hears that rows of it were written.
class StopWindow : public testsupport::RecordingWindow {
public:
    platform::LRESULT OnMessage(platform::UINT msg, platform::WPARAM wParam, platform::LPARAM lParam) override
    {
        if (theApp.m_strSaveTable == stopAt) {
            if (!afterRows && msg == WM_RECOVERY_LOG && theApp.m_strMessage.startsWith(QLatin1String("Total records present")))
                theApp.m_bStopRequested = 1;
            if (afterRows && msg == WM_RECOVERY_PROGRESS && wParam == kProgressCount && lParam > 0)
                theApp.m_bStopRequested = 1;
        }
        return RecordingWindow::OnMessage(msg, wParam, lParam);
    }
    QString stopAt;
    bool afterRows = false;
};

// Every look at the clock finds a tenth of a second gone, so the window hears of every few rows.
qint64 s_nowMs = 0;
qint64 RacingClock()
{
    return s_nowMs += 100;
}

// A Stop cuts t_many_nopk (4,500 rows) short, before its rows or after some: its script says so,
// and loaded it never takes more from a server than it gives back: without a row it drops
// nothing; with some it keeps its DROP TABLE and begins by naming what is missing.
TEST(ScriptStop, TheTableCutShortSaysSoInItsScriptAndTheLog)
{
    LUMIVAULT_REQUIRE_FIXTURE(root, "mariadb-10.11.19-generated-16k");
    for (const bool afterRows : {false, true}) {
        SCOPED_TRACE(afterRows);
        MySqlRepair& repair = *theApp.m_pRepair;
        StopWindow window;
        window.stopAt = QStringLiteral("t_many_nopk");
        window.afterRows = afterRows;
        repair.m_hWndMain = &window;
        platform::SetSteadyClock(&RacingClock);
        struct Reset {
            ~Reset()
            {
                platform::SetSteadyClock(nullptr);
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
        const qint32 written = repair.m_nRecordCount;
        EXPECT_EQ(written > 0, afterRows);
        EXPECT_LT(written, 4500);
        const QString reason = QStringLiteral("the save was stopped after %1 of its 4500 rows").arg(written);
        EXPECT_EQ(cut->nSaveOutcome, TableOutcome::Failed);
        EXPECT_EQ(cut->arrSaveProblems, QStringList{reason});
        QFile script(dest + QStringLiteral("fixdb/fixdb_t_many_nopk.sql"));
        ASSERT_TRUE(script.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(script.readAll());
        EXPECT_EQ(text.count(QStringLiteral("\ninsert into ")), written);
        EXPECT_TRUE(text.contains(QStringLiteral("\n-- INCOMPLETE: the save was stopped after %1 row(s) of this table; "
                                                 "the rows after them are missing.\n")
                                      .arg(written)))
            << text.toStdString();
        if (afterRows) {
            EXPECT_TRUE(text.startsWith(QLatin1String(scripttext::kClientCharsetLine)
                                        + QStringLiteral("-- INCOMPLETE: this script holds %1 row(s) of table `t_many_nopk`, "
                                                         "not the whole table: %2.\nSET ")
                                              .arg(written)
                                              .arg(reason)))
                << text.left(400).toStdString();
            EXPECT_TRUE(text.contains(QStringLiteral("\nDROP TABLE IF EXISTS `t_many_nopk`;\nCREATE TABLE `t_many_nopk` (")));
        } else {
            EXPECT_TRUE(text.startsWith(QLatin1String(scripttext::kClientCharsetLine)
                                        + QStringLiteral("-- NO ROWS: no row of table `t_many_nopk` was recovered: %1.\n").arg(reason)))
                << text.left(400).toStdString();
            EXPECT_FALSE(text.contains(QStringLiteral("DROP TABLE")));
            EXPECT_TRUE(text.contains(QStringLiteral("\nCREATE TABLE IF NOT EXISTS `t_many_nopk` (")));
        }
        EXPECT_TRUE(window.logs.contains(
            QStringLiteral("Table t_many_nopk is incomplete: the save was stopped after %1 row(s)").arg(written)));
        // Nothing after the table that was cut short was written.
        EXPECT_FALSE(QFile::exists(dest + QStringLiteral("fixdb/fixdb_t_myisam.sql")));
    }
}

} // namespace
