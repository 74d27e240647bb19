// Data folders as users have them, opened through the window: the log names the server the folder
// comes from, a copy of the database folders without ibdata1 is read from the tables' own files,
// and a server found running on the machine never lends its ibdata1 to the folder chosen.
#include "core/LumivaultApp.h"
#include "tests/support/Fixtures.h"
#include "tests/support/WindowRoad.h"
#include "ui/LeftView.h"
#include "ui/LumivaultView.h"

#include <QDir>
#include <QFile>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace {

QTreeWidgetItem* FindItem(QTreeWidgetItem* under, ItemKind kind, const QString& label)
{
    for (int i = 0; i < under->childCount(); ++i) {
        QTreeWidgetItem* child = under->child(i);
        if (CLeftView::Kind(child) == kind && child->text(0) == label)
            return child;
        if (QTreeWidgetItem* found = FindItem(child, kind, label))
            return found;
    }
    return nullptr;
}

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
    CRecoveryThread::WaitForAll();
    ASSERT_TRUE(run.window.frame->GetPreview()->m_pDataGrid);
    EXPECT_EQ(run.window.frame->GetPreview()->m_pDataGrid->rowCount(), 4);
}

// After a save has looked for the servers of this machine, the next folder opened still has the
// tables of its system tablespace read from its own ibdata1.
TEST(DataFolders, TheSystemTablespaceIsTheChosenFoldersWhateverServerWasFound)
{
    LUMIVAULT_REQUIRE_FIXTURE(fixture, "mysql-9.7.4-generated");
    MYSQL_SERVICE running;
    running.strServiceName = QStringLiteral("mariadb.service");
    running.strDataFolder = testsupport::FreshWorkFolder();
    running.strIbdataPath = running.strDataFolder + QStringLiteral("/ibdata1");
    ASSERT_TRUE(testsupport::WriteFile(running.strIbdataPath, QByteArray(16384 * 8, '\0')));
    theApp.m_arrServices = {running};
    WindowRun run(fixture + QStringLiteral("/datadir/"));
    theApp.m_arrServices.clear();
    QTreeWidgetItem* table = FindItem(run.window.frame->GetLeftView()->m_hRoot, ItemKind::Table, QStringLiteral("t_in_ibdata1"));
    ASSERT_TRUE(table);
    run.window.frame->GetLeftView()->OnLabelClick(table);
    CRecoveryThread::WaitForAll();
    QFile expected(fixture + QStringLiteral("/expected/t_in_ibdata1.tsv"));
    ASSERT_TRUE(expected.open(QIODevice::ReadOnly));
    ASSERT_TRUE(run.window.frame->GetPreview()->m_pDataGrid);
    EXPECT_EQ(run.window.frame->GetPreview()->m_pDataGrid->rowCount(), expected.readAll().count('\n') - 1) << run.window.Log().toStdString();
}

} // namespace
