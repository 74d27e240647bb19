#pragma once
// The private server of the benchmarks and the tables they fill it with, so that their figures
// speak of the same rows.

#include "core/LumivaultApp.h"
#include "engine/MySqlRepair.h"
#include "tests/support/MariaDbServer.h"
#include "tests/support/TableBuilder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace bench {

// Room for a million rows in the server's memory.
inline const QStringList kServerOptions{QStringLiteral("--innodb-buffer-pool-size=256M")};

// Starts server; says why not on stderr.
inline bool Start(testsupport::MariaDbServer& server)
{
    QString why;
    if (testsupport::MariaDbServer::Installed(&why) && server.Start(&why))
        return true;
    std::fprintf(stderr, "no server: %s\n", qPrintable(why));
    return false;
}

// Runs sql, which fills the tables of rows rows, on server; says why not on stderr.
inline bool Fill(testsupport::MariaDbServer& server, const QString& sql, qint64 rows)
{
    std::printf("loading %lld rows...\n", static_cast<long long>(rows));
    std::fflush(stdout);
    QString why;
    if (server.Exec(sql, &why))
        return true;
    std::fprintf(stderr, "load failed: %s\n", qPrintable(why));
    return false;
}

// Stops server cleanly, so that its data folder is complete; says why not on stderr.
inline bool Stop(testsupport::MariaDbServer& server)
{
    QString why;
    if (server.StopClean(&why))
        return true;
    std::fprintf(stderr, "stop failed: %s\n", qPrintable(why));
    return false;
}

// Creates and fills the mixed table `name` (rows rows of mixed types) in the current database.
inline QString MixedTableSql(qint64 rows, const QString& name = QStringLiteral("mixed"))
{
    return QStringLiteral(
               "SET SESSION max_recursive_iterations = 100000000;"
               "CREATE TABLE %2 (id INT NOT NULL PRIMARY KEY, i BIGINT, d DECIMAL(12,2), f DOUBLE, dt DATETIME(6), "
               "  s VARCHAR(64), c CHAR(8), b VARBINARY(16), e ENUM('a','b','c')) ROW_FORMAT=DYNAMIC;"
               "INSERT INTO %2 WITH RECURSIVE q(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM q WHERE n < %1) "
               "  SELECT n, n * 7919, n / 100, n / 3, '2020-01-01' + INTERVAL n SECOND, CONCAT('value ', n, ' ''q'''), "
               "  LEFT(MD5(n), 8), UNHEX(LEFT(MD5(n), 16)), ELT(1 + n % 3, 'a', 'b', 'c') FROM q;")
        .arg(rows)
        .arg(name);
}

// One column of a table the engine reads without its definition files: the type code, length,
// scale and collation as the definition would give them.
struct Column {
    const char* name;
    quint8 code;
    quint16 length;
    quint16 scale;
    bool nullable;
    quint64 collation;
    QStringList values = {}; // of an ENUM
};

// An InnoDB table of database `bench` whose first column is its primary key, read from file.
inline std::unique_ptr<TableInformation> Table(const QString& file, const QString& name,
                                               const std::vector<Column>& columns)
{
    auto t = std::make_unique<TableInformation>();
    t->strName = name;
    t->strDatabase = QStringLiteral("bench");
    t->strDataFile = file;
    t->nRootPage = 3;
    t->nCollationId = 45;
    quint32 ordinal = 0;
    for (const Column& c : columns) {
        ColumnInformation* ci = testsupport::AppendColumn(*t, QString::fromLatin1(c.name), c.code, c.length, c.scale,
                                                          c.nullable, QString(), c.collation, c.values);
        ci->nCollation = quint8(c.collation);
        ci->nOrdinal = ++ordinal;
    }
    KeysInformation key;
    key.nColumnOrdinal = 1;
    key.nKeyPartCount = 1;
    key.strKeyType = QStringLiteral("Primary Key");
    key.nPrefixLength = 4;
    t->arrKeys.append(key);
    return t;
}

// The table MixedTableSql made, as the engine reads it from file.
inline std::unique_ptr<TableInformation> MixedTable(const QString& file, const QString& name)
{
    return Table(file, name,
                 {{"id", 3, 11, 0, false, 0},
                  {"i", 8, 20, 0, true, 0},
                  {"d", 246, 12, 2, true, 0},
                  {"f", 5, 22, 0, true, 0},
                  {"dt", 18, 26, 0, true, 0},
                  {"s", 15, 64, 0, true, 45},
                  {"c", 254, 8, 0, true, 45},
                  {"b", 162, 16, 0, true, 63},
                  {"e", 247, 1, 0, true, 45, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}}});
}

// Reads the definitions of database `name` of the data folder (ending with '/') as the worker
// does before a save, everything before reset.
inline void ReadDatabase(const QString& dataFolder, const QString& name)
{
    MySqlRepair& repair = *theApp.m_pRepair;
    theApp.m_bFolderMode = 1;
    theApp.m_strDataFolder = dataFolder;
    theApp.m_strIbdataPath = dataFolder + QStringLiteral("ibdata1");
    theApp.m_strMysqlIbdPath.clear();
    theApp.m_nServerKind = 5;
    repair.ResetRecoveredData();
    repair.ListDatabaseFolders();
    theApp.m_arrSelectedDatabases = {dataFolder + name + QLatin1Char('/')};
    repair.ReadFrmDefinitions();
}

// The middle of the figures (the mean of the two middle ones for an even count); 0 for none.
inline double Median(std::vector<double> figures)
{
    if (figures.empty())
        return 0;
    std::sort(figures.begin(), figures.end());
    const size_t n = figures.size();
    return n % 2 ? figures[n / 2] : (figures[n / 2 - 1] + figures[n / 2]) / 2;
}

// Loads script with the client into database `bench` of server, made afresh by createSql, the
// load alone timed into *seconds; CHECKSUM TABLE of table afterwards, or an empty text (and the
// reason on stderr) when the load failed.
inline QString LoadTimed(testsupport::MariaDbServer& server, const QString& createSql, const QString& script,
                         const QString& table, double* seconds)
{
    QString why;
    if (!server.Exec(QStringLiteral("DROP DATABASE IF EXISTS bench; CREATE DATABASE bench; USE bench; ") + createSql,
                     &why)) {
        std::fprintf(stderr, "create failed: %s\n", qPrintable(why));
        return {};
    }
    const QString file = script + QStringLiteral(".load");
    QFile::remove(file);
    // The client reads one file: the USE line, then the statements as the engine wrote them.
    QFile to(file);
    QFile from(script);
    if (!to.open(QIODevice::WriteOnly) || !from.open(QIODevice::ReadOnly))
        return {};
    to.write("USE bench;\nSET NAMES utf8mb4;\nSET TIME_ZONE='+00:00';\n");
    while (!from.atEnd())
        to.write(from.read(4 << 20));
    to.close();
    QElapsedTimer timer;
    timer.start();
    const bool loaded = server.LoadFile(file, &why);
    *seconds = timer.nsecsElapsed() / 1e9;
    QFile::remove(file);
    if (!loaded) {
        std::fprintf(stderr, "load failed: %s\n", qPrintable(why));
        return {};
    }
    return server.Query(QStringLiteral("CHECKSUM TABLE bench.") + table);
}

} // namespace bench
