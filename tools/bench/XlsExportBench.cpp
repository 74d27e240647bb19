// XLS export of one large table: rows handed to the export the way the row walkers hand them, the
// workbooks written every 4,000 rows. Prints rows per second, bytes written and the memory in use
// as the rows go by, which stays flat however many rows the table has.
//
//     build/tools/bench/xls_export_bench [rows] [folder]     (default 1000000 rows, a temporary folder)

#include "core/LumivaultApp.h"
#include "engine/MySqlRepair.h"
#include "tools/bench/PeakMemory.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Resident memory now, in kilobytes.
long ResidentKilobytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLong() * (sysconf(_SC_PAGESIZE) / 1024);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const qint64 rows = argc > 1 ? QString::fromLocal8Bit(argv[1]).toLongLong() : 1000000;
    QTemporaryDir temporary;
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : temporary.path();

    MySqlRepair& repair = *theApp.m_pRepair;
    theApp.m_strDestFolder = folder + QLatin1Char('/');
    theApp.m_bSaveRequested = 1;
    theApp.m_nSaveTarget = kSaveXls;
    repair.m_strCurrentDatabase = QStringLiteral("bench");
    theApp.m_strSaveDatabase = QStringLiteral("bench");
    TableInformation table;
    table.strName = QStringLiteral("big");
    for (const char* name : {"id", "name", "amount", "created", "note", "flag"}) {
        tempColInfo column;
        column.strName = QString::fromLatin1(name);
        repair.m_arrColumns << column;
    }

    QElapsedTimer timer;
    timer.start();
    repair.m_nRecordCount = 0;
    repair.m_nExportPart = 0;
    repair.OpenExport(kSaveXls, &table);
    std::printf("%12s %14s %14s\n", "rows", "resident MB", "peak MB");
    for (qint64 n = 1; n <= rows; ++n) {
        theApp.m_arrRowValues = {QString::number(n), QStringLiteral("customer %1").arg(n % 9973),
                                 QStringLiteral("%1.%2").arg(n % 100000).arg(n % 100, 2, 10, QLatin1Char('0')),
                                 QStringLiteral("2024-05-%1 12:34:56").arg(n % 28 + 1, 2, 10, QLatin1Char('0')),
                                 n % 7 ? QStringLiteral("null") : QStringLiteral("a longer note of some words, row %1").arg(n),
                                 QString::number(n % 2)};
        ++repair.m_nRecordCount;
        repair.ExportRow(&table);
        if (n == 10000 || n == 100000 || n % 250000 == 0)
            std::printf("%12lld %14.1f %14.1f\n", n, ResidentKilobytes() / 1024.0, PeakKilobytes() / 1024.0);
    }
    repair.CloseExport(kSaveXls, &table);
    const double seconds = timer.elapsed() / 1000.0;

    qint64 bytes = 0;
    int files = 0;
    QDirIterator it(folder, {QStringLiteral("*.xls")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        bytes += it.fileInfo().size();
        ++files;
    }
    std::printf("%lld rows in %.2f s: %.0f rows/s, %d files, %.1f MB written, peak memory %.1f MB\n", rows, seconds,
                rows / seconds, files, bytes / 1e6, PeakKilobytes() / 1024.0);
    return 0;
}
