// Script saves of real data folders written by other servers: the MariaDB 10.11 folder gives back
// its server's own definitions and rows, and every file saved from the MySQL 5.7 folder loads into
// MariaDB.

#if __has_include("tests/support/MariaDbServer.h")

#include "ScriptTestSupport.h"

#include "tests/support/ReadDefinitions.h"
#include "tests/support/Fixtures.h"
#include "tests/support/ScriptSave.h"
#include "tests/support/QtPrint.h"
#include "tests/support/MariaDbServer.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace scripttest;

namespace {

struct SavedFiles {
    QStringList tables;  // per-table files
    QStringList sides;   // foreign keys, then views, then triggers
    bool innodbRows = false;
    bool myisamRows = false;
};

// Reads the data folder and saves the ticked databases the way the repair and save jobs do.
// Empty when the definitions reader found nothing (why tells).
SavedFiles RecoverAndSave(const QString& dataDir, const QStringList& onlyDatabases, QString* why, RecordingWindow* window)
{
    MySqlRepair& repair = *theApp.m_pRepair;
    repair.m_hWndMain = window;
    theApp.m_bStopRequested = 0;
    testsupport::ReadDefinitions(dataDir, onlyDatabases);
    SavedFiles saved;
    qsizetype tables = 0;
    for (const auto& db : repair.m_listDatabases)
        tables += qsizetype(db->listTables.size());
    if (tables == 0) {
        *why = QStringLiteral("the definitions reader found no table");
        repair.m_hWndMain = nullptr;
        return saved;
    }
    theApp.m_strDestFolder = testsupport::FreshWorkFolder() + QStringLiteral("/Recovered_Script12-12-2026 at 19.00.00.000/");
    QDir().mkpath(theApp.m_strDestFolder);
    testsupport::SaveAllAsScripts(repair, theApp.m_strDestFolder);
    repair.m_hWndMain = nullptr;

    QStringList sideKinds = {QStringLiteral("_foreignkey.sql"), QStringLiteral("_views.sql"), QStringLiteral("_trigger.sql")};
    QStringList bySide[3];
    for (const QString& folder : QDir(theApp.m_strDestFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString dir = theApp.m_strDestFolder + folder + QLatin1Char('/');
        for (const QString& file : QDir(dir).entryList(QDir::Files, QDir::Name)) {
            const int side = sideKinds.indexOf(file.mid(folder.size()));
            if (file.startsWith(folder) && side >= 0) {
                bySide[side] << dir + file;
                continue;
            }
            saved.tables << dir + file;
            const QString text = ReadText(dir + file);
            if (text.contains(QLatin1String("insert into"), Qt::CaseInsensitive))
                (text.contains(QLatin1String("ENGINE=MyISAM")) ? saved.myisamRows : saved.innodbRows) = true;
        }
    }
    for (const QStringList& files : bySide)
        saved.sides << files;
    return saved;
}

TEST(ScriptFixtureTest, MariaDb1011FolderGivesBackItsServersTablesAndRows)
{
    LUMIVAULT_REQUIRE_FIXTURE(fixture, "mariadb-10.11.19-generated-16k");
    QString why;
    RecordingWindow window;
    const SavedFiles saved = RecoverAndSave(fixture + QStringLiteral("/datadir"), {QStringLiteral("fixdb")}, &why, &window);
    ASSERT_FALSE(saved.tables.isEmpty()) << why.toStdString();
    ASSERT_TRUE(saved.innodbRows && saved.myisamRows) << "a row reader wrote no row: InnoDB " << saved.innodbRows
                                                      << ", MyISAM " << saved.myisamRows;
    EXPECT_EQ(theApp.m_pRepair->m_nScriptFailures, 0) << window.logs.join(QLatin1Char('\n')).toStdString();

    testsupport::MariaDbServer server;
    LUMIVAULT_REQUIRE_MARIADB(server);
    for (const QString& file : saved.tables + saved.sides)
        ASSERT_TRUE(server.LoadFile(file, &why)) << file.toStdString() << ": " << why.toStdString();

    QFile show(fixture + QStringLiteral("/expected/show_create.txt"));
    ASSERT_TRUE(show.open(QIODevice::ReadOnly));
    int compared = 0;
    for (const QByteArray& raw : show.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        if (tab <= 0)
            continue;
        const QString table = line.left(tab);
        const QString expected = testsupport::MariaDbServer::UnescapeField(line.mid(tab + 1));
        if (expected.contains(QLatin1String("ENGINE=Aria")) || !expected.startsWith(QLatin1String("CREATE TABLE")))
            continue;  // Aria tables have no reader; views are compared by the server's own objects
        SCOPED_TRACE(table.toStdString());
        EXPECT_EQ(NormalizedCreateTable(server.ShowCreateTable(QStringLiteral("fixdb"), table)).toStdString(),
                  NormalizedCreateTable(expected).toStdString());
        QFile tsv(fixture + QStringLiteral("/expected/") + table + QStringLiteral(".tsv"));
        if (tsv.open(QIODevice::ReadOnly)) {
            QStringList rows = QString::fromUtf8(tsv.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            if (!rows.isEmpty())
                rows.removeFirst();  // the header line
            QStringList got = server.TableRows(QStringLiteral("fixdb"), table);
            rows.sort();
            got.sort();
            // COMPRESSED records have a reader of their own, still to come: until then such a
            // table is saved without rows and the log says why; its rows are compared once it
            // has any.
            const bool formatWithoutReader = table == QLatin1String("t_types_compressed");
            if (formatWithoutReader && got.isEmpty()) {
                EXPECT_FALSE(window.logs.filter(table).filter(QStringLiteral("no rows read")).isEmpty())
                    << window.logs.join(QLatin1Char('\n')).toStdString();
            } else {
                EXPECT_EQ(got, rows);
            }
        }
        ++compared;
    }
    EXPECT_GE(compared, 15);
}

TEST(ScriptFixtureTest, EveryFileSavedFromTheMySql57FolderLoadsIntoMariaDb)
{
    LUMIVAULT_REQUIRE_FIXTURE(fixture, "mysql-5.7.37-testsuite-datadir57");
    QString why;
    RecordingWindow window;
    const SavedFiles saved = RecoverAndSave(fixture + QStringLiteral("/datadir"), {}, &why, &window);
    ASSERT_FALSE(saved.tables.isEmpty()) << why.toStdString();
    testsupport::MariaDbServer server;
    LUMIVAULT_REQUIRE_MARIADB(server);
    for (const QString& file : saved.tables + saved.sides)
        EXPECT_TRUE(server.LoadFile(file, &why)) << file.toStdString() << ": " << why.toStdString();
}

} // namespace

#endif
