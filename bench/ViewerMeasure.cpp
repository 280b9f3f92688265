// kelvane_view_measure: the viewer on a real back-end (window or terminal), measured from inside the
// program's thread through a wrapper around the back-end's table of operations:
//   glide SECONDS FILE   keys pushed frame by frame keep the page gliding for SECONDS, then Esc; reports
//                        the physics steps per second against the VGA's 70.086, frames skipped or taken
//                        twice, lateness of the wake-ups, the window's presented frames and largest gap,
//                        and the process's CPU time per wall-clock second.
//   sideways SECONDS FILE  the same on a piece wider than the screen, gliding sideways with Right and Left:
//                        a push of 3 every six frames, so the view moves in every frame as the glide's does
//   still FILE [SECONDS] a page of 25 rows or fewer: CPU time per wall-clock second while it waits for
//                        Esc. The window back-end returns from its waits now and then, so Esc is pushed
//                        after SECONDS there; in a terminal send Esc from outside (tmux send-keys Escape).
// Both report the time from the call of ViewFile (where the browser's key for the file arrives) to the
// first frame shown: written to the terminal, or presented by the window's display thread. With
// KELVANE_MEASURE_X_SERVER=PID the X server's CPU over the same time is reported too.
// The report goes to the file named by KELVANE_MEASURE_REPORT, or to standard error after the display
// is given back. KELVANE_MEASURE_CURSOR=hidden hides the BIOS cursor first, as the program does at its
// start (else the power-on cursor stays on, at the page's top left).
#include <fcntl.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/ProcessCpu.h"
#include "platform/Clock.h"
#include "platform/KeyCodes.h"
#include "platform/Keyboard.h"
#include "platform/TextScreen.h"
#include "platform/Video.h"
#include "platform/terminal/Terminal.h"
#include "platform/window/Window.h"
#include "viewer/AnsiInterpreter.h"
#include "viewer/ScrollViewer.h"

namespace {

const Backend* real = nullptr;
Backend wrapped;

enum class Mode { Glide, Still };
bool sideways = false;
Mode mode = Mode::Glide;
double run_seconds = 20;

int64_t view_start_us = 0;
int64_t first_frame_us = -1;
bool recording = false;
bool done = false;
std::vector<int64_t> deadlines;  // of the frame waits while gliding
std::vector<int64_t> wakes;      // when each of them returned
int64_t measure_start_us = -1, measure_end_us = -1;
double cpu_start_s = 0, cpu_end_s = 0;
double thread_cpu_start_s = 0, thread_cpu_end_s = 0;
pid_t server_pid = 0;  // KELVANE_MEASURE_X_SERVER: the X server's process, measured over the same time
double server_start_s = 0, server_end_s = 0;
int64_t rendered_us = -1;  // the first frame wait begins: the document is on the canvas
WindowStats window_stats;
// The terminal: the document is read when the viewer has closed it (the descriptor its open took), and
// a picture is written when the process's written bytes grow (the report goes out only at the end).
int document_fd = -1;
bool document_read = false;
uint64_t written_when_read = 0;
uint64_t last_injected_frame = 0;
int direction = 1;

double CpuSeconds(clockid_t clock)
{
    timespec t;
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

bool IsWindow() { return std::strcmp(real->name, "window") == 0; }

// Bytes the process has written so far, as the kernel counts them ("wchar" of /proc/self/io).
uint64_t BytesWritten()
{
    FILE* io = std::fopen("/proc/self/io", "r");
    if (io == nullptr) return 0;
    unsigned long long value = 0;
    char key[32];
    while (std::fscanf(io, "%31[^:]: %llu\n", key, &value) == 2 && std::strcmp(key, "wchar") != 0) {}
    std::fclose(io);
    return value;
}

bool DocumentRead()
{
    if (!document_read && document_fd >= 0 && fcntl(document_fd, F_GETFD) < 0) {
        document_read = true;
        written_when_read = BytesWritten();
    }
    return document_read;
}

// The terminal's first picture after the document is read: the back-end looked at until it writes one,
// a few frames at most (a picture written in the frame the reading ended in waits for the next frame).
void TakeFirstPicture()
{
    for (int i = 0; i < 50; ++i) {
        real->poll_input();
        if (BytesWritten() > written_when_read) break;
        real->sleep_until(real->now_us() + 1000);
    }
    first_frame_us = real->now_us();
}

void StartMeasuring()
{
    if (IsWindow()) ResetWindowStatistics();
    measure_start_us = real->now_us();
    cpu_start_s = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    thread_cpu_start_s = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    server_start_s = OtherCpuSeconds(server_pid);
    recording = true;
}

void StopMeasuring()
{
    measure_end_us = real->now_us();
    cpu_end_s = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    thread_cpu_end_s = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    server_end_s = OtherCpuSeconds(server_pid);
    recording = false;
    done = true;
    if (IsWindow()) window_stats = WindowStatistics();
}

void MeasuredSleepUntil(int64_t deadline_us)
{
    const bool first = rendered_us < 0;
    if (first) {
        // The frame is shown when the wait for it begins: the terminal writes it out then (a look for
        // keys does the same writing, and is taken for it here), the window's display thread presents it.
        rendered_us = real->now_us();
        if (!IsWindow() && first_frame_us < 0 && DocumentRead()) TakeFirstPicture();
    }
    real->sleep_until(deadline_us);
    const int64_t now = real->now_us();
    if (first && IsWindow()) {
        const WindowStats stats = WindowStatistics();
        first_frame_us = stats.presented > 0 ? stats.first_us : now;
    }
    if (mode == Mode::Glide && !done) {
        if (!recording) StartMeasuring();
        deadlines.push_back(deadline_us);
        wakes.push_back(now);
    }
}

// Runs on the program's thread, after each frame wait: the keys of the glide go in here.
void MeasuredPollInput()
{
    // The viewer also looks for keys while it reads the document: only a picture written after the
    // reading counts as the first frame.
    const bool read = first_frame_us < 0 && view_start_us > 0 && !IsWindow() && DocumentRead();
    real->poll_input();
    if (read && BytesWritten() > written_when_read) first_frame_us = real->now_us();
    if (mode != Mode::Glide || !recording) return;
    const uint64_t frame = FrameNumber();
    if (frame == last_injected_frame) return;
    last_injected_frame = frame;
    if (static_cast<double>(real->now_us() - measure_start_us) >= run_seconds * 1e6) {
        BiosPushKey(KeyForChar(27));
        StopMeasuring();
        return;
    }
    if (sideways) {
        // Back and forth across the page, turning a screen's quarter from either end.
        if (PanPosition > PanLimit - 180) direction = -1;
        if (PanPosition < 180) direction = 1;
        if (deadlines.size() % 6 == 1) BiosPushKey(ExtendedKey(direction > 0 ? scan::Right : scan::Left));
        return;
    }
    // Back and forth over the page, a push every 40 frames, turning near either end.
    if (ScrollPosition > ScrollLimit - 400) direction = -1;
    if (ScrollPosition < 400) direction = 1;
    if (deadlines.size() % 40 == 1) BiosPushKey(ExtendedKey(direction > 0 ? scan::PgDn : scan::PgUp));
}

void MeasuredWaitInput()
{
    if (mode == Mode::Still && !recording && !done) {
        if (rendered_us < 0) rendered_us = real->now_us();
        if (first_frame_us < 0 && !IsWindow() && DocumentRead()) TakeFirstPicture();
        if (first_frame_us < 0) {
            real->poll_input();  // the screen goes out
            first_frame_us = real->now_us();
            if (IsWindow()) {
                // The display thread presents it: wait for that, a few frames at most.
                for (int i = 0; i < 50 && WindowStatistics().presented == 0; ++i) real->sleep_until(real->now_us() + 1000);
                const WindowStats stats = WindowStatistics();
                if (stats.presented > 0) first_frame_us = stats.first_us;
            }
        }
        StartMeasuring();
    }
    real->wait_input();
    if (mode == Mode::Still && recording &&
        static_cast<double>(real->now_us() - measure_start_us) >= run_seconds * 1e6) {
        if (BiosKeysWaiting() == 0) BiosPushKey(KeyForChar(27));
    }
    if (mode == Mode::Still && recording && BiosKeysWaiting() > 0) StopMeasuring();
}

void Report(FILE* out, const char* file)
{
    std::fprintf(out, "back-end %s, %s of %s, HighestRow %u\n", real->name,
                 mode == Mode::Still ? "still"
                 : sideways          ? "sideways glide"
                                     : "glide",
                 file, HighestRow);
    std::fprintf(out, "view to the document rendered: %.3f ms; to the first frame shown: %.3f ms\n",
                 static_cast<double>(rendered_us - view_start_us) / 1000.0,
                 static_cast<double>(first_frame_us - view_start_us) / 1000.0);
    const double wall_s = static_cast<double>(measure_end_us - measure_start_us) * 1e-6;
    const double cpu_s = cpu_end_s - cpu_start_s;
    const double thread_cpu_s = thread_cpu_end_s - thread_cpu_start_s;
    if (measure_start_us < 0 || measure_end_us <= measure_start_us) {
        // A still page longer than the screen glides in frame waits and never waits for a key.
        std::fprintf(out, "CPU: not measured (no stretch was measured: %s)\n",
                     mode == Mode::Still ? "still asks for a page of 25 rows or fewer" : "the glide ended before it");
        return;
    }
    std::fprintf(out, "measured %.3f s wall; CPU of the process %.3f s = %.2f%% of one core, of the program's "
                      "thread (the viewer and the back-end's part in it) %.3f s = %.2f%%\n",
                 wall_s, cpu_s, 100.0 * cpu_s / wall_s, thread_cpu_s, 100.0 * thread_cpu_s / wall_s);
    if (server_pid > 0 && BothRead(server_start_s, server_end_s)) {
        std::fprintf(out, "CPU of the X server (process %d) over the same time: %.3f s = %.2f%% of one core\n",
                     static_cast<int>(server_pid), server_end_s - server_start_s,
                     100.0 * (server_end_s - server_start_s) / wall_s);
    } else if (server_pid > 0) {
        std::fprintf(out, "CPU of the X server: not measured (process %d, KELVANE_MEASURE_X_SERVER, could not be read "
                          "at the start or the end: no such process, or it ended)\n",
                     static_cast<int>(server_pid));
    } else {
        std::fprintf(out, "CPU of the X server: not measured (KELVANE_MEASURE_X_SERVER names its process)\n");
    }
    if (mode != Mode::Glide || wakes.size() < 2) return;

    const double period_us = 1e6 / FrameRateHz;
    int skipped = 0, doubled = 0;
    int64_t worst_late = 0, late_sum = 0;
    for (std::size_t i = 0; i < deadlines.size(); ++i) {
        const int64_t late = wakes[i] - deadlines[i];
        late_sum += late;
        if (late > worst_late) worst_late = late;
        if (i == 0) continue;
        const double frames = static_cast<double>(deadlines[i] - deadlines[i - 1]) / period_us;
        if (frames > 1.5) ++skipped;
        if (frames < 0.5) ++doubled;
    }
    const double span_s = static_cast<double>(wakes.back() - wakes.front()) * 1e-6;
    const double steps_per_s = static_cast<double>(wakes.size() - 1) / span_s;
    std::fprintf(out, "physics steps: %zu in %.3f s = %.3f per second (%.3f%% from %.3f)\n", wakes.size(), span_s,
                 steps_per_s, 100.0 * (steps_per_s - FrameRateHz) / FrameRateHz, FrameRateHz);
    std::fprintf(out, "frames skipped %d, taken twice %d; wake-up after the frame's start: mean %.1f us, worst %lld us\n",
                 skipped, doubled, static_cast<double>(late_sum) / static_cast<double>(deadlines.size()),
                 static_cast<long long>(worst_late));
    if (IsWindow()) {
        std::fprintf(out, "window: %llu pictures presented during the glide, largest gap between two %.3f ms\n",
                     static_cast<unsigned long long>(window_stats.presented),
                     static_cast<double>(window_stats.largest_gap_us) / 1000.0);
        if (window_stats.parts_sent > 0) {
            const double pictures = static_cast<double>(std::max<uint64_t>(window_stats.presented, 1));
            std::fprintf(out, "window: %s; %.0f pixels a picture sent in %.1f rectangles; %llu text rows drawn since it opened\n",
                         window_stats.renderer, static_cast<double>(window_stats.pixels_sent) / pictures,
                         static_cast<double>(window_stats.parts_sent) / pictures,
                         static_cast<unsigned long long>(window_stats.text_rows_drawn));
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    sideways = argc >= 2 + 3 && std::strcmp(argv[2], "sideways") == 0;
    const bool glide = argc >= 2 + 3 && (std::strcmp(argv[2], "glide") == 0 || sideways);
    const bool still = argc >= 2 + 2 && std::strcmp(argv[2], "still") == 0;
    if (!glide && !still) {
        std::fprintf(stderr,
                     "usage: %s window|terminal glide|sideways SECONDS FILE\n"
                     "       %s window|terminal still FILE [SECONDS]\n",
                     argv[0], argv[0]);
        return 2;
    }
    const std::string display = argv[1];
    mode = glide ? Mode::Glide : Mode::Still;
    const char* file = glide ? argv[4] : argv[3];
    run_seconds = glide ? std::atof(argv[3]) : argc > 4 ? std::atof(argv[4]) : 1e9;

    std::string why;
    if (display == "window") {
        if (!WindowAvailable()) {
            std::fprintf(stderr, "no window can be opened\n");
            return 1;
        }
        real = WindowBackend();
    } else {
        if (!TerminalUsable(why)) {
            std::fprintf(stderr, "%s\n", why.c_str());
            return 1;
        }
        real = TerminalBackend();
    }
    if (const char* server = std::getenv("KELVANE_MEASURE_X_SERVER")) server_pid = static_cast<pid_t>(std::atoi(server));
    wrapped = *real;
    wrapped.sleep_until = MeasuredSleepUntil;
    wrapped.poll_input = MeasuredPollInput;
    wrapped.wait_input = MeasuredWaitInput;
    SelectBackend(&wrapped);
    StartBackend();
    ResetVga();
    InitTextScreen();
    BindCanvas();
    // The program hides the BIOS cursor at its start; the power-on cursor left on would blink on the
    // page, which a back-end that sends pictures shows as a new picture each blink.
    const char* cursor = std::getenv("KELVANE_MEASURE_CURSOR");
    if (cursor != nullptr && std::strcmp(cursor, "hidden") == 0) SetCursorType(0x2607);

    if (IsWindow()) {
        // The screen the display opened with goes up first; only the document's count from here.
        real->sleep_until(real->now_us() + 200'000);
        ResetWindowStatistics();
        // The window hands the machine over at the first look in each frame, and that wait ended with a
        // look in the frame it ends in. The browser's key comes in the middle of a wait instead, in a
        // frame that no look has reached yet: the file is asked for in such a frame, half way through it.
        const int64_t middle = FrameStartUs(FrameAt(real->now_us()) + 1) + static_cast<int64_t>(FramePeriodUs / 2);
        const timespec at{static_cast<time_t>(middle / 1'000'000), static_cast<long>(middle % 1'000'000) * 1000};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
        }
    }
    // The descriptor the viewer's open of the document will take: the lowest free one.
    document_fd = dup(0);
    if (document_fd >= 0) close(document_fd);
    // Where the browser's key for the file arrives.
    view_start_us = real->now_us();
    ViewFile(file);
    StopBackend();

    const char* report_path = std::getenv("KELVANE_MEASURE_REPORT");
    FILE* out = report_path != nullptr ? std::fopen(report_path, "w") : stderr;
    if (out == nullptr) out = stderr;
    Report(out, file);
    if (out != stderr) std::fclose(out);
    return 0;
}
