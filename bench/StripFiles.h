// The files the strip's benchmarks make: random data (or a hole) ending in a record, in a work folder
// of their own, and the disk space a file takes.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "sauce/SauceRecord.h"

namespace strip_files {

namespace fs = std::filesystem;

// A record with nothing in it but its id: enough for the strip to take it.
inline std::string Record()
{
    std::string record(SauceSize, ' ');
    record.replace(0, 7, "SAUCE00");
    return record;
}

// A folder named `name` and the process id in KELVANE_BENCH_DIR (default: the system's temporary
// directory), made.
inline fs::path WorkDir(const std::string& name)
{
    const char* chosen = std::getenv("KELVANE_BENCH_DIR");
    const fs::path dir = fs::path(chosen != nullptr ? chosen : fs::temp_directory_path().string()) /
                         (name + "-" + std::to_string(getpid()));
    fs::create_directories(dir);
    return dir;
}

// `data` bytes of random data, or with sparse 4 KiB of it and a hole to `data`; then a record.
inline void MakeFile(const fs::path& path, int64_t data, bool sparse)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::mt19937_64 random(42);
    std::string block(1 << 20, '\0');
    for (std::size_t i = 0; i < block.size(); i += 8) {
        const uint64_t value = random();
        block.replace(i, 8, reinterpret_cast<const char*>(&value), 8);
    }
    if (sparse) {
        out.write(block.data(), 4096);
        out.seekp(data);
    } else {
        for (int64_t at = 0; at < data;) {
            const auto piece = std::min<int64_t>(static_cast<int64_t>(block.size()), data - at);
            out.write(block.data(), piece);
            at += piece;
        }
    }
    out << Record();
}

// The file's disk space in KiB, -1 when it cannot be asked.
inline double KibOnDisk(const fs::path& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<double>(info.st_blocks) / 2.0 : -1.0;
}

}  // namespace strip_files
