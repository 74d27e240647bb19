#pragma once
// The private server of the benchmarks and the tables they fill it with, so that their figures
// speak of the same rows.

#include "tests/support/MariaDbServer.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>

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

// Creates and fills `mixed` (rows rows of mixed types) in the current database.
inline QString MixedTableSql(qint64 rows)
{
    return QStringLiteral(
               "SET SESSION max_recursive_iterations = 100000000;"
               "CREATE TABLE mixed (id INT NOT NULL PRIMARY KEY, i BIGINT, d DECIMAL(12,2), f DOUBLE, dt DATETIME(6), "
               "  s VARCHAR(64), c CHAR(8), b VARBINARY(16), e ENUM('a','b','c')) ROW_FORMAT=DYNAMIC;"
               "INSERT INTO mixed WITH RECURSIVE q(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM q WHERE n < %1) "
               "  SELECT n, n * 7919, n / 100, n / 3, '2020-01-01' + INTERVAL n SECOND, CONCAT('value ', n, ' ''q'''), "
               "  LEFT(MD5(n), 8), UNHEX(LEFT(MD5(n), 16)), ELT(1 + n % 3, 'a', 'b', 'c') FROM q;")
        .arg(rows);
}

} // namespace bench
