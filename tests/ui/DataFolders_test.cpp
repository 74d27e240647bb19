// Data folders as users have them, opened through the window: the log names the server the folder
// comes from, and a copy of the database folders without ibdata1 is read from the tables' own files.
#include "core/LumivaultApp.h"
#include "tests/support/Fixtures.h"
#include "tests/support/Waits.h"
#include "tests/support/WindowRoad.h"
#include "ui/LeftView.h"
#include "ui/LumivaultView.h"

#include <QDir>
#include <QFile>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace {

using testsupport::FindItem;

// One repair of dataFolder through the main window, with every database ticked.
class WindowRun {
public:
    explicit WindowRun(const QString& dataFolder)
    {
        road.dataFolder = dataFolder;
        window.Open();
    }
    testsupport::ScriptedRoad road;
    testsupport::WindowRoad window{road};
};

TEST(DataFolders, AMariaDbFolderIsLoggedAsMariaDbWhateverFileWasReadLast)
{
    LUMIVAULT_REQUIRE_FIXTURE(fixture, "mariadb-10.11.19-generated-16k");
    WindowRun run(fixture + QStringLiteral("/datadir"));
    const QString log = run.window.Log();
    // The folder's last definition file is a view, which names no server.
    EXPECT_TRUE(log.contains(QStringLiteral("Selected database version: 10.x"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Database type:MariaDB"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Database type:MySQL")));
}

TEST(DataFolders, DatabaseFoldersWithoutIbdata1AreReadFromTheirOwnFiles)
{
    LUMIVAULT_REQUIRE_FIXTURE(fixture, "mariadb-10.11.19-generated-16k");
    // A copy of the database folder alone, as users make one in haste.
    const QString copy = testsupport::FreshWorkFolder() + QStringLiteral("/copy");
    const QString from = fixture + QStringLiteral("/datadir/fixdb/");
    QDir().mkpath(copy + QStringLiteral("/fixdb"));
    for (const QString& name : QDir(from).entryList(QDir::Files))
        ASSERT_TRUE(QFile::copy(from + name, copy + QStringLiteral("/fixdb/") + name));

    WindowRun run(copy);
    EXPECT_FALSE(run.road.shown.join(QLatin1Char('\n')).contains(QLatin1String("Invalid data folder")))
        << run.road.shown.join(QLatin1Char('\n')).toStdString();
    QTreeWidgetItem* fixdb = FindItem(run.window.frame->GetLeftView()->m_hRoot, ItemKind::Database, QStringLiteral("fixdb"));
    ASSERT_TRUE(fixdb) << run.road.shown.join(QLatin1Char('\n')).toStdString();
    const QString log = run.window.Log();
    EXPECT_EQ(log.count(QStringLiteral("foreign keys and tables stored in ibdata1 are not available")), 1) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Database type:MariaDB"))) << log.toStdString();

    // Rows of a table with its own file, found through the root page the file itself holds.
    QTreeWidgetItem* types = FindItem(fixdb, ItemKind::Table, QStringLiteral("t_types_dynamic"));
    ASSERT_TRUE(types);
    run.window.frame->GetLeftView()->OnLabelClick(types);
    testsupport::WaitForJobs("the clicked table's preview");
    ASSERT_TRUE(run.window.frame->GetPreview()->m_pDataGrid);
    EXPECT_EQ(run.window.frame->GetPreview()->m_pDataGrid->rowCount(), 4);
}

} // namespace
