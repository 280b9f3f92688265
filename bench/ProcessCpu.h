// The CPU time of another process (the X server, a program started to be measured), for the measuring
// tools: user and system time from /proc, in seconds; negative when it cannot be read (no such process,
// or it ended), so that a share of it is reported as not measured rather than as nothing.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

inline double OtherCpuSeconds(pid_t pid)
{
    if (pid <= 0) return -1;
    FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (stat == nullptr) return -1;
    char text[1024] = {};
    const std::size_t length = std::fread(text, 1, sizeof text - 1, stat);
    std::fclose(stat);
    const char* close = std::strrchr(text, ')');
    unsigned long long utime = 0, stime = 0;
    // After the name: the state, fields 4 to 13, then utime and stime (fields 14 and 15).
    if (length == 0 || close == nullptr ||
        std::sscanf(close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2)
        return -1;
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Both readings of a stretch were made.
inline bool BothRead(double start_seconds, double end_seconds) { return start_seconds >= 0 && end_seconds >= 0; }
