#pragma once
// The most memory a benchmark's process (or its waited-for children) has held, as the kernel
// counts it.

#include <QByteArray>
#include <QFile>

#include <sys/resource.h>

inline long PeakKilobytes(int who = RUSAGE_SELF)
{
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_maxrss;
}

// Starts the count of PeakKilobytesSinceReset afresh from what the process holds now, so that
// one process can measure several steps in turn. False where the kernel does not offer it.
inline bool ResetPeakKilobytes()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

// The most memory the process has held since ResetPeakKilobytes (since it started where that
// failed).
inline long PeakKilobytesSinceReset()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').value(0).toLong();
    return PeakKilobytes();
}
