// The live save of a MariaDB folder's views and triggers into a running server of each kind.
//
//     build/tools/bench/view_trigger_save_bench [objects]     (default 400 views and 400 triggers)
//
// A private MariaDB server makes the views and triggers of one database, half of them through a
// sjis client (strings holding characters whose last byte is 0x5C, which a MySQL server is sent as
// UTF-8 text), half through a latin1 one, and stops cleanly; the engine reads the data folder and
// saves the database into a private MariaDB 10.11 and, where its chroot is there, a private MySQL
// server. Prints the time of each save and views and triggers made per second.

#include "core/LumivaultApp.h"
#include "engine/MySqlRepair.h"
#include "tests/support/MariaDbServer.h"
#include "tests/support/MySqlServer.h"
#include "tests/support/ReadDefinitions.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int kTables = 20;

// The views and triggers numbered from first, each with a string that holds text.
QByteArray Block(const QByteArray& text, int objects, int first)
{
    QByteArray sql;
    for (int i = first; i < first + objects; ++i) {
        const QByteArray n = QByteArray::number(i);
        sql += "CREATE VIEW v" + n + " AS SELECT id, CONCAT('" + text + "', v) AS k FROM t" + QByteArray::number(i % kTables) + ";\n";
        sql += "CREATE TRIGGER tr" + n + " BEFORE INSERT ON t" + QByteArray::number(i % kTables) + " FOR EACH ROW SET NEW.v = CONCAT(NEW.v, '"
            + text + "');\n";
    }
    return sql;
}

// Saves the database read into repair into server as the save job does; the seconds it took, or
// a negative number when it did not connect.
double SaveInto(MySqlRepair& repair, testsupport::SqlServer& server, bool mariaDb)
{
    QString why;
    if (!server.AddAccount(QStringLiteral("bench"), QStringLiteral("bench"), &why)) {
        std::fprintf(stderr, "no account: %s\n", qPrintable(why));
        return -1;
    }
    theApp.m_strServerHost = QStringLiteral("127.0.0.1:%1").arg(server.Port());
    theApp.m_strServerUser = QStringLiteral("bench");
    theApp.m_strServerPassword = QStringLiteral("bench");
    theApp.m_bTargetMariaDb = mariaDb ? 1 : 0;
    theApp.m_bSaveRequested = 1;
    theApp.m_nSaveTarget = kSaveServer;
    repair.m_listSelected.clear();
    for (const auto& db : repair.m_listDatabases)
        repair.m_listSelected.append(db.get());
    QElapsedTimer timer;
    timer.start();
    const int connected = repair.SaveToServer();
    const double seconds = timer.nsecsElapsed() / 1e9;
    theApp.m_bSaveRequested = 0;
    theApp.m_nSaveTarget = kSaveNone;
    if (!connected) {
        std::fprintf(stderr, "the live save did not connect: %s\n", qPrintable(theApp.m_strDialogText2));
        return -1;
    }
    return seconds;
}

void Report(const char* into, double seconds, testsupport::SqlServer& server)
{
    const QString made = server.Query(QStringLiteral("SELECT (SELECT COUNT(*) FROM information_schema.VIEWS WHERE TABLE_SCHEMA = 'vt'), "
                                                     "(SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = 'vt')"))
                             .trimmed();
    const int objects = made.section(QLatin1Char('\t'), 0, 0).toInt() + made.section(QLatin1Char('\t'), 1, 1).toInt();
    std::printf("%-22s %8.2f s %8.0f views and triggers/s  (views, triggers made: %s)\n", into, seconds, objects / seconds,
                qPrintable(QString(made).replace(QLatin1Char('\t'), QStringLiteral(", "))));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int objects = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 400;
    QString why;
    testsupport::MariaDbServer source;
    if (!source.Start(&why)) {
        std::fprintf(stderr, "no server: %s\n", qPrintable(why));
        return 2;
    }
    QByteArray tables = "CREATE DATABASE vt CHARACTER SET utf8mb4; USE vt;\n";
    for (int t = 0; t < kTables; ++t)
        tables += "CREATE TABLE t" + QByteArray::number(t) + " (id INT, v VARCHAR(200) CHARACTER SET utf8mb4) ENGINE=InnoDB;\n";
    // sjis: ソn, 表 (83 5C, 95 5C); latin1: é. Each block through a client of its set.
    const struct {
        const char* set;
        QByteArray sql;
    } blocks[] = {{"utf8mb4", tables},
                  {"sjis", "USE vt;\n" + Block("\x83\x5cn\x95\x5c", objects / 2, 0)},
                  {"latin1", "USE vt;\n" + Block("caf\xe9", objects - objects / 2, objects / 2)}};
    QTemporaryDir work;
    for (const auto& block : blocks) {
        const QString path = work.filePath(QStringLiteral("source.sql"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(block.sql) != block.sql.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 2;
        }
        file.close();
        if (!source.LoadFile(path, &why, {QStringLiteral("--default-character-set=") + QLatin1String(block.set)})) {
            std::fprintf(stderr, "the source: %s\n", qPrintable(why));
            return 2;
        }
    }
    if (!source.StopClean(&why)) {
        std::fprintf(stderr, "the source: %s\n", qPrintable(why));
        return 2;
    }

    MySqlRepair& repair = *theApp.m_pRepair;
    testsupport::ReadFolderDefinitions(source.DataDir() + QLatin1Char('/'), {QStringLiteral("vt")});
    theApp.m_strDestFolder = work.filePath(QStringLiteral("Recovered_Server")) + QLatin1Char('/');
    std::printf("%d views and %d triggers, half through sjis, half through latin1\n", objects, objects);

    testsupport::MariaDbServer mariaDb;
    if (!mariaDb.Start(&why)) {
        std::fprintf(stderr, "no MariaDB target: %s\n", qPrintable(why));
        return 2;
    }
    const double intoMariaDb = SaveInto(repair, mariaDb, true);
    if (intoMariaDb < 0)
        return 2;
    Report("into MariaDB 10.11", intoMariaDb, mariaDb);

    if (!testsupport::MySqlServer::Installed(&why)) {
        std::printf("into MySQL: skipped (%s)\n", qPrintable(why));
        return 0;
    }
    testsupport::MySqlServer mySql;
    if (!mySql.Start(&why)) {
        std::fprintf(stderr, "no MySQL target: %s\n", qPrintable(why));
        return 2;
    }
    const double intoMySql = SaveInto(repair, mySql, false);
    if (intoMySql < 0)
        return 2;
    Report("into MySQL", intoMySql, mySql);
    return 0;
}
