// A live save of many small databases, each with a trigger and views that run as a definer, into
// a server that holds the definer's account: what making and checking views and triggers costs
// beside their tables.
//
//     build/tools/bench/definer_save_bench [databases] [rounds]     (default 40 and 5)
//
// A private MariaDB server writes the databases (two tables, a trigger that writes the second,
// two views); a second one, with the account `app`@`%` and grants on `d%` beside a narrow one on
// each database, receives the engine's live save once a round, the databases dropped between
// rounds. Prints each round's time and the median.

#include "core/LumivaultApp.h"
#include "engine/MySqlRepair.h"
#include "tests/support/MariaDbServer.h"
#include "tests/support/ReadDefinitions.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int databases = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 40;
    const int rounds = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 5;
    QString why;
    testsupport::MariaDbServer source;
    if (!testsupport::MariaDbServer::Installed(&why) || !source.Start(&why)) {
        std::fprintf(stderr, "no server: %s\n", qPrintable(why));
        return 2;
    }
    QString sql = QStringLiteral("CREATE USER app@'%';\n");
    QString grants = QStringLiteral("CREATE USER app@'%'; GRANT SELECT, INSERT, UPDATE, DELETE, TRIGGER ON `d%`.* TO app@'%';\n");
    QStringList names;
    for (int i = 0; i < databases; ++i) {
        const QString db = QStringLiteral("d%1").arg(i, 3, 10, QLatin1Char('0'));
        names << db;
        sql += QStringLiteral("CREATE DATABASE %1; USE %1;\n"
                              "CREATE TABLE t (i INT PRIMARY KEY, n INT); CREATE TABLE log (i INT PRIMARY KEY, n INT);\n"
                              "INSERT INTO t VALUES (1, 1), (2, 2);\n"
                              "CREATE DEFINER=app@'%' TRIGGER tr AFTER UPDATE ON t FOR EACH ROW "
                              "INSERT INTO log (i, n) SELECT NEW.i, COUNT(*) FROM t WHERE n > OLD.n;\n"
                              "CREATE DEFINER=app@'%' VIEW v AS SELECT i, n FROM t;\n"
                              "CREATE DEFINER=app@'%' VIEW w AS SELECT t.i, log.n FROM t JOIN log ON log.i = t.i;\n")
                   .arg(db);
        grants += QStringLiteral("GRANT SELECT ON %1.* TO app@'%';\n").arg(db);
    }
    if (!source.Exec(sql, &why) || !source.StopClean(&why)) {
        std::fprintf(stderr, "source server: %s\n", qPrintable(why));
        return 2;
    }
    testsupport::MariaDbServer target;
    if (!target.Start(&why) || !target.AddAccount(QStringLiteral("bench"), QStringLiteral("bench"), &why)) {
        std::fprintf(stderr, "target server: %s\n", qPrintable(why));
        return 2;
    }
    // The grants name each database, which a grant needs to exist: made and dropped again.
    QString made;
    QString drops;
    for (const QString& db : std::as_const(names)) {
        made += QStringLiteral("CREATE DATABASE %1;").arg(db);
        drops += QStringLiteral("DROP DATABASE IF EXISTS %1;").arg(db);
    }
    if (!target.Exec(made + grants + drops, &why)) {
        std::fprintf(stderr, "target grants: %s\n", qPrintable(why));
        return 2;
    }

    MySqlRepair& repair = *theApp.m_pRepair;
    QTemporaryDir work;
    std::vector<double> seconds;
    for (int round = 0; round < rounds; ++round) {
        if (!target.Exec(drops, &why) || !testsupport::ReadDefinitions(source.DataDir(), names)) {
            std::fprintf(stderr, "round %d: %s\n", round, qPrintable(why));
            return 2;
        }
        repair.m_listSelected.clear();
        for (const auto& db : repair.m_listDatabases)
            repair.m_listSelected.append(db.get());
        theApp.m_strDestFolder = work.filePath(QStringLiteral("round%1").arg(round));
        theApp.m_strServerHost = QStringLiteral("127.0.0.1:%1").arg(target.Port());
        theApp.m_strServerUser = QStringLiteral("bench");
        theApp.m_strServerPassword = QStringLiteral("bench");
        theApp.m_bSaveRequested = 1;
        theApp.m_nSaveTarget = kSaveServer;
        QElapsedTimer timer;
        timer.start();
        if (repair.SaveToServer() != 1) {
            std::fprintf(stderr, "round %d: the live save did not connect\n", round);
            return 2;
        }
        seconds.push_back(timer.nsecsElapsed() / 1e9);
        int triggers = 0;
        int views = 0;
        for (const MySqlInfo* db : std::as_const(repair.m_listSelected)) {
            triggers += db->nTriggersSaved;
            views += db->nViewsSaved;
        }
        std::printf("round %d: %.3f s, %d triggers and %d views made\n", round, seconds.back(), triggers, views);
        repair.ResetRecoveredData();
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf("%d databases, each a trigger and two views: live save median %.3f s of %d rounds\n", databases,
                seconds[seconds.size() / 2], rounds);
    return 0;
}
