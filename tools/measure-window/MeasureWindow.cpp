// Measures the window back-end as the programs use it, on a private Xvfb (or on $DISPLAY with --here):
//   glide: the display panned by a scan line or more every frame, as the viewer does, for --seconds;
//          the frame rate the program sees, frames skipped or doubled, the pictures presented and the
//          largest gap between two of them, and the CPU of the program and of the X server;
//   wait:  a still screen and a key wait, as the browser waits, with the cursor hidden and with it
//          blinking, ended by a key from xdotool; the CPU of both again;
//   browser: the real kelvane (--kelvane PATH, built alongside by default) in a scratch directory, its
//          browser waiting for a key, the CPU of its process and of the X server; Esc ends it. Every wait
//          for it is bounded, and a kelvane that ended or never showed its window is reported, unmeasured.
// With --here nothing measures the X server's share: it is reported "not measured".
//
//   kelvane_measure_window [--seconds S] [--wait-seconds S] [--kelvane PATH] [--here]
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "bench/ProcessCpu.h"
#include "platform/Clock.h"
#include "platform/Keyboard.h"
#include "platform/RunTime.h"
#include "platform/Video.h"
#include "platform/window/Window.h"
#include "tools/xvfb/XvfbDisplay.h"

namespace {

double ProcessCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// "12.345%", or "not measured" where there was nothing to measure (no server of our own, --here).
std::string Share(bool measured, double cpu_seconds, double wall_seconds)
{
    if (!measured) return "not measured";
    char text[32];
    std::snprintf(text, sizeof text, "%.3f%%", cpu_seconds / wall_seconds * 100);
    return text;
}

void Put(int column, int row, const std::string& text, uint8_t attribute)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::size_t at = static_cast<std::size_t>(row - 1) * RowBytes + (static_cast<std::size_t>(column - 1) + i) * 2;
        TextMemory[at] = static_cast<uint8_t>(text[i]);
        TextMemory[at + 1] = attribute;
    }
}

void Glide(double seconds, pid_t server)
{
    // A 255-row document, the viewer's longest, glided over from end to end and back.
    for (int row = 1; row <= 255; ++row) {
        std::string line;
        for (int column = 1; column <= ScreenColumns; ++column) line += static_cast<char>(0xB0 + (row + column) % 48);
        Put(1, row, line, static_cast<uint8_t>(1 + row % 15));
        Put(3, row, " row " + std::to_string(row) + " ", 0x1F);
    }
    TouchVideo();
    const int limit = (255 - ScreenRows) * 16;
    int position = 0, step = 7;
    uint64_t steps = 0, skipped = 0, doubled = 0;
    ShowCanvasAt(0);
    ResetWindowStatistics();
    const double cpu_start = ProcessCpuSeconds(), server_start = OtherCpuSeconds(server);
    const int64_t start = NowUs();
    uint64_t frame = FrameNumber();
    while (NowUs() - start < static_cast<int64_t>(seconds * 1e6)) {
        position += step;
        if (position < 0 || position > limit) {
            step = -step;
            position += 2 * step;
        }
        ShowCanvasAt(static_cast<uint16_t>(position));
        const uint64_t now_frame = FrameNumber();
        if (now_frame - frame > 1) skipped += now_frame - frame - 1;
        if (now_frame == frame) ++doubled;
        frame = now_frame;
        ++steps;
    }
    const double elapsed = static_cast<double>(NowUs() - start) / 1e6;
    const double cpu = ProcessCpuSeconds() - cpu_start, server_end = OtherCpuSeconds(server);
    const double server_cpu = server_end - server_start;
    const WindowStats stats = WindowStatistics();
    std::printf("glide: %.1f s, %llu steps, %.3f steps/s (%.3f%% from %.3f), %llu frames skipped, %llu doubled\n",
                elapsed, static_cast<unsigned long long>(steps), static_cast<double>(steps) / elapsed,
                (static_cast<double>(steps) / elapsed / FrameRateHz - 1) * 100, FrameRateHz,
                static_cast<unsigned long long>(skipped), static_cast<unsigned long long>(doubled));
    const double shown_span = static_cast<double>(stats.last_us - stats.first_us) / 1e6;
    std::printf("renderer: %s\n", stats.renderer);
    std::printf("glide: %llu pictures presented (%.2f/s), largest gap between two %.2f ms\n",
                static_cast<unsigned long long>(stats.presented),
                shown_span > 0 ? static_cast<double>(stats.presented - 1) / shown_span : 0.0,
                static_cast<double>(stats.largest_gap_us) / 1000);
    std::printf("glide: CPU %s of one core in the program, %s in the X server\n", Share(true, cpu, elapsed).c_str(),
                Share(BothRead(server_start, server_end), server_cpu, elapsed).c_str());
}

void Wait(double seconds, bool cursor, pid_t server, const std::string& display)
{
    ShowCanvasAt(0);
    for (int row = 1; row <= ScreenRows; ++row) Put(1, row, std::string(80, ' '), 0x07);
    Put(15, 21, "Author [", 0x09);
    Put(15, 24, "Status [", 0x09);
    Put(1, 1, " a still screen, waiting for a key ", 0x4F);
    PortOutWord(0x3D4, cursor ? 0x060A : 0x260A);
    PortOutWord(0x3D4, 0x070B);
    TouchVideo();
    std::thread presser([seconds, display] {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        const std::string command = "DISPLAY=" + display + " xdotool key x";
        if (std::system(command.c_str()) != 0) std::fprintf(stderr, "xdotool failed\n");
    });
    // The first key wait draws the screen; the measurement starts once it is up.
    DelayMs(300);
    const double cpu_start = ProcessCpuSeconds(), server_start = OtherCpuSeconds(server);
    const int64_t start = NowUs();
    const BiosKey key = BiosReadKey();
    const double elapsed = static_cast<double>(NowUs() - start) / 1e6;
    const double cpu = ProcessCpuSeconds() - cpu_start, server_end = OtherCpuSeconds(server);
    const double server_cpu = server_end - server_start;
    presser.join();
    std::printf("wait (cursor %s): %.1f s until key %02X/%02X, CPU %s of one core in the program, %s in the X server\n",
                cursor ? "blinking" : "hidden", elapsed, key.character, key.scan, Share(true, cpu, elapsed).c_str(),
                Share(BothRead(server_start, server_end), server_cpu, elapsed).c_str());
}

// The program's state after a wait: -1 still running, else how it ended (128 + signal for a signal).
int Ended(pid_t pid)
{
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 0;
}

// Sleeps `ms`, or less when the program ends first: the back-end's own sleep, so that a signal to this
// tool ends it too.
int SleepWatching(pid_t pid, int ms)
{
    for (int slept = 0; slept < ms; slept += 50) {
        const int ended = Ended(pid);
        if (ended >= 0) return ended;
        DelayMs(50);
    }
    return Ended(pid);
}

// The program's own window (this tool has one of the same name open), looked for until `ms` have passed
// or the program ended; 0 when there is none.
unsigned long FindProgramWindow(pid_t pid, const std::string& display, int ms, int& ended)
{
    const std::string command = "DISPLAY=" + display + " timeout 5 xdotool search --all --pid " + std::to_string(pid) +
                                " --name Kelvane 2>/dev/null";
    for (int waited = 0; waited < ms; waited += 200) {
        if ((ended = Ended(pid)) >= 0) return 0;
        FILE* found = popen(command.c_str(), "r");
        unsigned long window = 0;
        if (found != nullptr) {
            if (std::fscanf(found, "%lu", &window) != 1) window = 0;
            pclose(found);
        }
        if (window != 0) return window;
        DelayMs(200);
    }
    return 0;
}

// Keys typed into the window, focused first; every step bounded.
bool TypeInto(unsigned long window, const std::string& display, const char* keys)
{
    const std::string command = "DISPLAY=" + display + " timeout 10 xdotool windowfocus --sync " + std::to_string(window) +
                                " key " + keys + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// The real program's browser over a directory of a few files, idle for `seconds`.
void Browser(const std::string& program, double seconds, pid_t server, const std::string& display)
{
    namespace fs = std::filesystem;
    char pattern[] = "/tmp/kelvane-measure-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    const fs::path dir = pattern;
    for (const char* name : {"ONE.ANS", "TWO.ANS", "THREE.TXT"}) std::ofstream(dir / name) << "\x1b[1;33mart\r\n";
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        setenv("KELVANE_DISPLAY", "window", 1);
        setenv("SDL_AUDIODRIVER", "no-such-driver", 1);  // the music would cost its own share
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, STDOUT_FILENO);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    auto finish = [&](const char* what, int ended) {
        if (ended < 0) {
            kill(pid, SIGKILL);
            int status = 0;
            waitpid(pid, &status, 0);
        }
        std::printf("browser (%s): %s; not measured\n", program.c_str(), what);
        fs::remove_all(dir);
    };
    int ended = -1;
    const unsigned long window = FindProgramWindow(pid, display, 10000, ended);
    if (window == 0) {
        finish(ended >= 0 ? ("kelvane ended with " + std::to_string(ended) + " before its window showed").c_str()
                          : "no window of kelvane's within 10 s",
               ended);
        return;
    }
    // The title screen, then its fade-out and the browser's fade-in.
    if ((ended = SleepWatching(pid, 3000)) >= 0 || !TypeInto(window, display, "space") ||
        (ended = SleepWatching(pid, 3000)) >= 0) {
        finish(ended >= 0 ? ("kelvane ended with " + std::to_string(ended) + " on the title screen").c_str()
                          : "no key reached the title screen",
               ended);
        return;
    }
    const double cpu_start = OtherCpuSeconds(pid), server_start = OtherCpuSeconds(server);
    ended = SleepWatching(pid, static_cast<int>(seconds * 1000));
    const double cpu_end = OtherCpuSeconds(pid), server_end = OtherCpuSeconds(server);
    const double cpu = cpu_end - cpu_start, server_cpu = server_end - server_start;
    if (ended >= 0) {
        finish(("kelvane ended with " + std::to_string(ended) + " while measured").c_str(), ended);
        return;
    }
    TypeInto(window, display, "Escape");
    ended = SleepWatching(pid, 10000);
    if (ended < 0) {
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        ended = 128 + SIGKILL;
    }
    std::printf("browser (kelvane waiting for a key): %.1f s, CPU %s of one core in the program, %s in the X server; "
                "ended with %d\n",
                seconds, Share(BothRead(cpu_start, cpu_end), cpu, seconds).c_str(),
                Share(BothRead(server_start, server_end), server_cpu, seconds).c_str(), ended);
    fs::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv)
{
    double seconds = 20, wait_seconds = 10;
    bool here = false;
    std::string kelvane = access(KELVANE_PROGRAM, X_OK) == 0 ? KELVANE_PROGRAM : "";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) seconds = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--wait-seconds") == 0 && i + 1 < argc) wait_seconds = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--here") == 0) here = true;
        // Made absolute here: the program is started from a scratch directory.
        else if (std::strcmp(argv[i], "--kelvane") == 0 && i + 1 < argc) kelvane = std::filesystem::absolute(argv[++i]);
        else {
            std::fprintf(stderr, "usage: kelvane_measure_window [--seconds S] [--wait-seconds S] [--kelvane PATH] "
                                 "[--here]\n");
            return 2;
        }
    }
    XvfbDisplay server;
    if (!here) {
        std::string error;
        if (!server.Start(1280, 1024, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        setenv("DISPLAY", server.Name().c_str(), 1);
    }
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || !WindowAvailable()) {
        std::fprintf(stderr, "no display for the window\n");
        return 1;
    }
    std::printf("display %s%s\n", display, here ? "" : " (a private Xvfb)");
    ResetVga();
    ResetKeyboard();
    SelectBackend(WindowBackend());
    StartBackend();
    Glide(seconds, server.Pid());
    Wait(wait_seconds, false, server.Pid(), display);
    Wait(wait_seconds, true, server.Pid(), display);
    if (!kelvane.empty()) Browser(kelvane, seconds, server.Pid(), display);
    std::fflush(stdout);
    // Halt runs the stop of the back-end; its copy of the screen goes only to a terminal.
    Halt(0);
}
