// The strip of a record against cp of the same file, on a dense file and on a sparse one, with the disk
// space that the result takes. The strip must cost no more than cp and keep a sparse file sparse.
// Files are made in KELVANE_BENCH_DIR (default: the system's temporary directory) and removed after.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "bench/StripFiles.h"
#include "platform/headless/Headless.h"
#include "sauce/SauceRecord.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

using namespace strip_files;

void Strip(benchmark::State& state, bool sparse)
{
    headless::Install();
    const fs::path dir = WorkDir("kelvane-strip-bench");
    const fs::path file = dir / "ART.ANS";
    MakeFile(file, state.range(0) - static_cast<int64_t>(SauceSize), sparse);
    fs::current_path(dir);
    for (auto _ : state) {
        StripSauce("ART.ANS");
        state.PauseTiming();
        std::ofstream(file, std::ios::binary | std::ios::app) << Record();
        state.ResumeTiming();
    }
    state.counters["KiB_on_disk"] = KibOnDisk(file);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    fs::current_path(dir.parent_path());
    fs::remove_all(dir);
}

// cp of the file; with replace, the copy then renamed over an existing file of the same size, as the
// strip puts its copy in place of the original; with commit, the copy written to the disk before that,
// as the strip does.
void Copy(benchmark::State& state, bool sparse, bool replace, bool commit = false)
{
    const fs::path dir = WorkDir("kelvane-strip-bench");
    const fs::path file = dir / "ART.ANS";
    const fs::path copy = dir / "COPY.ANS";
    const fs::path replaced = dir / "OLD.ANS";
    MakeFile(file, state.range(0) - static_cast<int64_t>(SauceSize), sparse);
    if (replace) fs::copy_file(file, replaced);
    std::string program = "cp", from = file.string(), to = copy.string();
    char* argv[] = {program.data(), from.data(), to.data(), nullptr};
    for (auto _ : state) {
        pid_t pid = 0;
        if (posix_spawnp(&pid, "cp", nullptr, nullptr, argv, environ) != 0) {
            state.SkipWithError("cp could not be started");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (commit) {
            const int fd = open(copy.c_str(), O_RDONLY);
            if (fd < 0 || fsync(fd) != 0) state.SkipWithError("the copy could not be committed");
            if (fd >= 0) close(fd);
        }
        if (replace) fs::rename(copy, replaced);
        state.PauseTiming();
        const double kib = KibOnDisk(replace ? replaced : copy);
        fs::remove(copy);
        if (replace) fs::copy_file(file, replaced, fs::copy_options::overwrite_existing);
        state.counters["KiB_on_disk"] = kib;
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    fs::remove_all(dir);
}

void StripDense(benchmark::State& state) { Strip(state, false); }
void StripSparse(benchmark::State& state) { Strip(state, true); }
void CpDense(benchmark::State& state) { Copy(state, false, false); }
void CpSparse(benchmark::State& state) { Copy(state, true, false); }
void CpReplaceDense(benchmark::State& state) { Copy(state, false, true); }
void CpCommitReplaceDense(benchmark::State& state) { Copy(state, false, true, true); }

constexpr int64_t Dense = int64_t{256} << 20;   // 256 MiB of data
constexpr int64_t DenseGib = int64_t{1} << 30;  // 1 GiB of data
constexpr int64_t Sparse = int64_t{5} << 30;    // 5 GiB, 4 KiB of it data

BENCHMARK(StripDense)->Arg(Dense)->Arg(DenseGib)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CpDense)->Arg(Dense)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CpReplaceDense)->Arg(Dense)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CpCommitReplaceDense)->Arg(Dense)->Arg(DenseGib)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(StripSparse)->Arg(Sparse)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CpSparse)->Arg(Sparse)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
