// kelvane_strip_measure: the strip of a dense file beside cp + fsync + rename of the same file, pair by
// pair, in turn (the order swapped every pair), each started with the file system written back (syncfs),
// so that neither side pays for pages the other left dirty. cp copies the file to a new name, the copy
// is written to the disk (fsync) and renamed over a file of the same size: the strip's own work, which
// commits its copy before it takes the file's name. Prints every pair (wall and CPU seconds of each; the
// CPU of cp is its own, from wait4, with the fsync and rename of this process) and the median of the
// ratios of wall times, strip over cp. Then a sparse file (4 KiB of data, a hole, the record) is stripped
// and its disk space before and after printed: holes stay holes.
// Usage: kelvane_strip_measure [RUNS [MIB]]   (default 5 pairs of 1024 MiB; files in KELVANE_BENCH_DIR,
// default the system's temporary directory, removed after; needs about three times MIB free)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/StripFiles.h"
#include "platform/headless/Headless.h"
#include "sauce/SauceRecord.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using namespace strip_files;

double CpuSeconds(const rusage& usage)
{
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

double OwnCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return CpuSeconds(usage);
}

double Seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// Everything written so far on the file system of the work directory is on the disk.
void WriteBack(const fs::path& dir)
{
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        syncfs(fd);
        close(fd);
    }
}

struct Step {
    double wall = 0;
    double cpu = 0;
};

Step TimeStrip(const fs::path& dir)
{
    WriteBack(dir);
    const double cpu0 = OwnCpuSeconds();
    const auto t0 = Clock::now();
    if (!StripSauce("ART.ANS")) {
        std::fprintf(stderr, "kelvane_strip_measure: the strip did not take place\n");
        std::exit(1);
    }
    const auto t1 = Clock::now();
    const Step step{Seconds(t0, t1), OwnCpuSeconds() - cpu0};
    std::ofstream(dir / "ART.ANS", std::ios::binary | std::ios::app) << Record();  // for the next pair
    return step;
}

Step TimeCopy(const fs::path& dir)
{
    const fs::path file = dir / "ART.ANS", copy = dir / "COPY.ANS", replaced = dir / "OLD.ANS";
    fs::copy_file(file, replaced, fs::copy_options::overwrite_existing);
    WriteBack(dir);
    std::string program = "cp", from = file.string(), to = copy.string();
    char* argv[] = {program.data(), from.data(), to.data(), nullptr};
    const double cpu0 = OwnCpuSeconds();
    const auto t0 = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "cp", nullptr, nullptr, argv, environ) != 0) {
        std::fprintf(stderr, "kelvane_strip_measure: cp could not be started\n");
        std::exit(1);
    }
    int status = 0;
    rusage child{};
    wait4(pid, &status, 0, &child);
    const int fd = open(copy.c_str(), O_RDONLY);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || fd < 0 || fsync(fd) != 0) {
        std::fprintf(stderr, "kelvane_strip_measure: cp failed, or its copy could not be committed\n");
        std::exit(1);
    }
    close(fd);
    fs::rename(copy, replaced);
    const auto t1 = Clock::now();
    return Step{Seconds(t0, t1), CpuSeconds(child) + OwnCpuSeconds() - cpu0};
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int64_t mib = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1024;
    const int64_t data = mib << 20;
    headless::Install();
    const fs::path dir = WorkDir("kelvane-strip-measure");
    const fs::path before = fs::current_path();
    fs::current_path(dir);
    MakeFile(dir / "ART.ANS", data, false);

    std::printf("strip of %lld MiB of data beside cp + fsync + rename of it, %d pairs\n", static_cast<long long>(mib),
                runs);
    std::vector<double> ratios;
    for (int run = 1; run <= runs; ++run) {
        Step strip, copy;
        if (run % 2 == 1) {
            strip = TimeStrip(dir);
            copy = TimeCopy(dir);
        } else {
            copy = TimeCopy(dir);
            strip = TimeStrip(dir);
        }
        ratios.push_back(strip.wall / copy.wall);
        std::printf("pair %d (%s first): strip %.3f s (CPU %.3f s), cp + fsync + rename %.3f s (CPU %.3f s): %.2f\n",
                    run, run % 2 == 1 ? "strip" : "cp", strip.wall, strip.cpu, copy.wall, copy.cpu, ratios.back());
        std::fflush(stdout);
    }
    std::vector<double> sorted = ratios;
    std::sort(sorted.begin(), sorted.end());
    std::printf("strip / cp + fsync + rename, wall: median %.2f (%.2f to %.2f), %d pairs\n", Median(ratios),
                sorted.front(), sorted.back(), runs);
    fs::remove(dir / "ART.ANS");
    fs::remove(dir / "OLD.ANS");

    MakeFile(dir / "ART.ANS", int64_t{5} << 30, true);
    const auto sparse_before = static_cast<long long>(KibOnDisk(dir / "ART.ANS"));
    if (!StripSauce("ART.ANS")) return 1;
    std::printf("sparse file of 5 GiB (4 KiB of data): %lld KiB on disk before the strip, %lld KiB after\n",
                sparse_before, static_cast<long long>(KibOnDisk(dir / "ART.ANS")));
    fs::current_path(before);
    fs::remove_all(dir);
    return 0;
}
