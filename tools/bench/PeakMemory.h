#pragma once
// The most memory a benchmark's process (or its waited-for children) has held, as the kernel
// counts it.

#include <sys/resource.h>

inline long PeakKilobytes(int who = RUSAGE_SELF)
{
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_maxrss;
}
