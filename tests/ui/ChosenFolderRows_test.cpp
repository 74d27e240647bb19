// The rows of a table stored in ibdata1 come from the chosen folder's own ibdata1, whatever servers
// run on this machine: through the main window, the preview and the saved script (loaded with the
// mariadb client) hold exactly the rows the folder holds, also when the folder is a copy of a
// running server's folder whose table has changed since.
#include "platform/Services.h"
#include "tests/support/Fixtures.h"
#include "tests/support/MariaDbServer.h"
#include "tests/support/QtPrint.h"
#include "tests/support/Waits.h"
#include "tests/support/WindowRoad.h"
#include "ui/LeftView.h"
#include "ui/LumivaultView.h"

#include <QDir>
#include <QFile>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace {

QStringList Sorted(QStringList list)
{
    list.sort();
    return list;
}

using testsupport::FindItem;
using testsupport::PreviewRows;

// The rows a fixture's own server returned for a table, without the line of column names.
QStringList ExpectedRows(const QString& fixture, const QString& table)
{
    QFile expected(fixture + QStringLiteral("/expected/") + table + QStringLiteral(".tsv"));
    if (!expected.open(QIODevice::ReadOnly))
        return {};
    QStringList rows = QString::fromUtf8(expected.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    rows.removeFirst();
    return rows;
}

} // namespace

TEST(ChosenFolderRows, TablesOfIbdata1AreReadFromTheChosenFolderWhateverServersRun)
{
    LUMIVAULT_REQUIRE_FIXTURE(mariaDbFixture, "mariadb-10.11.19-generated-16k");
    LUMIVAULT_REQUIRE_FIXTURE(mySqlFixture, "mysql-9.7.4-generated");
    QString why;
    // A folder of a stopped server, its table in ibdata1.
    testsupport::MariaDbServer stopped({QStringLiteral("--innodb-file-per-table=0")});
    LUMIVAULT_REQUIRE_MARIADB(stopped);
    ASSERT_TRUE(stopped.Exec(QStringLiteral("CREATE DATABASE stock; CREATE TABLE stock.t_sys (id INT PRIMARY KEY, v VARCHAR(40)) ENGINE=InnoDB;"
                                            "INSERT INTO stock.t_sys VALUES (1,'stopped one'),(2,'stopped two'),(3,'stopped three');"),
                             &why))
        << why.toStdString();
    const QStringList stoppedRows = stopped.TableRows(QStringLiteral("stock"), QStringLiteral("t_sys"));
    ASSERT_TRUE(stopped.StopClean(&why)) << why.toStdString();

    // A server that keeps running beside the window, its table in ibdata1; its folder is copied
    // while no page waits to be written, then its table changes.
    testsupport::MariaDbServer live({QStringLiteral("--innodb-file-per-table=0")});
    LUMIVAULT_REQUIRE_MARIADB(live);
    ASSERT_TRUE(live.Exec(QStringLiteral("CREATE DATABASE shop; CREATE TABLE shop.t (id INT PRIMARY KEY, v VARCHAR(40)) ENGINE=InnoDB;"
                                         "INSERT INTO shop.t VALUES (1,'value of the copy'),(2,'second of the copy');"),
                          &why))
        << why.toStdString();
    const QStringList copyRows = live.TableRows(QStringLiteral("shop"), QStringLiteral("t"));
    ASSERT_TRUE(live.WriteChangedPages(&why)) << why.toStdString();
    const QString copy = testsupport::FreshWorkFolder(QStringLiteral("copy")) + QStringLiteral("/data");
    ASSERT_TRUE(testsupport::CopyFolder(live.DataDir(), copy));
    ASSERT_TRUE(live.Exec(QStringLiteral("UPDATE shop.t SET v = 'LIVE value changed after the copy' WHERE id = 1;"
                                         "INSERT INTO shop.t VALUES (3,'LIVE row added after the copy');"),
                          &why))
        << why.toStdString();
    ASSERT_TRUE(live.WriteChangedPages(&why)) << why.toStdString();

    // The scripts are loaded here, as users load them.
    testsupport::MariaDbServer target;
    LUMIVAULT_REQUIRE_MARIADB(target);

    const struct {
        const char* name;
        QString folder;
        QString database;
        QString table;
        QStringList rows;  // what the folder holds
        bool serversFound;  // the servers of this machine are looked for; else none is there
    } cases[] = {
        {"no local server", stopped.DataDir(), "stock", "t_sys", stoppedRows, false},
        {"a running server whose ibdata1 lacks the table", stopped.DataDir(), "stock", "t_sys", stoppedRows, true},
        {"a copy of the running server's folder, its table changed since", copy, "shop", "t", copyRows, true},
        {"the MariaDB 10.11 fixture", mariaDbFixture + QStringLiteral("/datadir"), "fixdb", "t_in_ibdata1",
         ExpectedRows(mariaDbFixture, QStringLiteral("t_in_ibdata1")), true},
        {"the MySQL 9.7 fixture", mySqlFixture + QStringLiteral("/datadir"), "fixdb", "t_in_ibdata1",
         ExpectedRows(mySqlFixture, QStringLiteral("t_in_ibdata1")), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.rows.isEmpty());
        if (!c.serversFound)
            platform::Services::SetSource([] { return QList<platform::LocalServer>(); });
        testsupport::ScriptedRoad road;
        road.dataFolder = c.folder + QLatin1Char('/');
        road.destination = testsupport::FreshWorkFolder(QStringLiteral("saved"));
        QString scripts;
        QStringList preview;
        {
            testsupport::WindowRoad window(road);
            window.Open();
            if (c.serversFound) {
                ASSERT_FALSE(theApp.m_arrServices.isEmpty()) << "the servers beside the window are found";
            }
            QTreeWidgetItem* database = FindItem(window.frame->GetLeftView()->m_hRoot, ItemKind::Database, c.database);
            ASSERT_TRUE(database) << road.shown.join(QLatin1Char(';')).toStdString();
            QTreeWidgetItem* table = FindItem(database, ItemKind::Table, c.table);
            ASSERT_TRUE(table);
            window.frame->GetLeftView()->OnLabelClick(table);
            testsupport::WaitForJobs("the clicked table's preview");
            preview = PreviewRows(window);
            scripts = window.SaveAll();
            EXPECT_FALSE(window.Log().contains(QStringLiteral("root page"))) << window.Log().toStdString();
        }
        platform::Services::SetSource(nullptr);
        EXPECT_EQ(Sorted(preview), Sorted(c.rows));

        ASSERT_FALSE(scripts.isEmpty()) << road.shown.join(QLatin1Char(';')).toStdString();
        const QString script = scripts + QStringLiteral("/%1/%1_%2.sql").arg(c.database, c.table);
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << script.toStdString();
        // MySQL's own collation is one MariaDB 10.11 lacks.
        QString text = QString::fromUtf8(file.readAll()).replace(QStringLiteral("utf8mb4_0900_ai_ci"), QStringLiteral("utf8mb4_general_ci"));
        const QString loaded = testsupport::FreshWorkFolder(QStringLiteral("load")) + QStringLiteral("/table.sql");
        ASSERT_TRUE(testsupport::WriteFile(loaded, text.toUtf8()));
        ASSERT_TRUE(target.LoadFile(loaded, &why)) << why.toStdString();
        EXPECT_EQ(Sorted(target.TableRows(c.database, c.table)), Sorted(c.rows));
        ASSERT_TRUE(target.Exec(QStringLiteral("DROP DATABASE `%1`;").arg(c.database), &why)) << why.toStdString();
    }
    // The running server holds other rows than its copy: the copy's rows were not the server's.
    EXPECT_NE(Sorted(live.TableRows(QStringLiteral("shop"), QStringLiteral("t"))), Sorted(copyRows));
}
