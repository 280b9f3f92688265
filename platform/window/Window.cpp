// The window back-end's program side: the back-end table, publishing the screen to the display thread,
// delivering its keys into the BIOS buffer, and sleeping. Every SDL call is the display thread's
// (WindowDisplay.cpp); the two meet only in WindowShared.h.
#include "platform/window/Window.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "platform/CommandLine.h"
#include "platform/Keyboard.h"
#include "platform/RunTime.h"
#include "platform/Signals.h"
#include "platform/TerminalCopy.h"
#include "platform/window/FramePacer.h"
#include "platform/window/WindowShared.h"

namespace {

using window_threads::CopyScreen;
using window_threads::display_lost;
using window_threads::DisplayMain;
using window_threads::shared;
using window_threads::wake_fd;

// How long a sleep or a key wait goes on before it looks again whether the window was closed or a
// signal asked the program to end: short enough to feel immediate, long enough to cost nothing.
constexpr int64_t LookAgainUs = 50'000;
// How long the program's finished last screen stays in the window when nothing dismisses it sooner.
constexpr int64_t FinalScreenHoldUs = 5'000'000;

// Never destroyed: a process that exits while the display runs must not trip over a joinable thread.
std::thread* display_thread = nullptr;

bool running = false;
bool end_requested = false;
uint64_t published_generation = 0;
int64_t published_check_us = 0;
ScreenSnapshot published;
ScreenSnapshot scratch;
FramePacer pacer;
SignalSetup signals;

void WakeDisplay()
{
    const uint64_t one = 1;
    if (write(wake_fd, &one, sizeof one) < 0) {
        // Full: the display has a wake-up waiting already.
    }
}

// Hands the screen to the display when it changed. The change counter says when at no cost; a look at
// the memory itself once a frame catches a write that forgot to count.
void Publish(bool force = false)
{
    const int64_t now = MonotonicUs();
    if (!force && Vga.generation == published_generation &&
        static_cast<double>(now - published_check_us) < FramePeriodUs)
        return;
    published_generation = Vga.generation;
    published_check_us = now;
    TakeSnapshot(scratch, 0, true);
    if (!force && SameScreen(scratch, published)) return;
    CopyScreen(published, scratch);
    {
        std::lock_guard lock(shared.mutex);
        CopyScreen(shared.screen, scratch);
        ++shared.screen_version;
    }
    WakeDisplay();
}

// The machine to the display at the first look in each frame.
void HandOver(int64_t now_us)
{
    if (pacer.Due(now_us)) Publish();
}

// How long a wait may sleep before it looks again: a change not yet shown is shown at the next frame's
// start, as the VGA's next scan would show it.
int64_t LookAgainAt(int64_t now_us)
{
    const int64_t later = now_us + LookAgainUs;
    return Vga.generation != published_generation ? std::min(later, FramePacer::NextLookUs(now_us)) : later;
}

// Keys typed into the window go into the BIOS buffer; when it is full they are lost, as on the PC.
void DeliverKeys()
{
    std::deque<BiosKey> keys;
    bool closed = false, broken = false;
    {
        std::lock_guard lock(shared.mutex);
        keys.swap(shared.keys);
        closed = shared.closed;
        broken = !shared.broken.empty();
    }
    for (const BiosKey& key : keys) BiosPushKey(key);
    // The window closed: the program ends through its exit chain at its next wait. Asked once, so that
    // what the chain itself waits for is not cut short.
    if (closed && !end_requested) {
        end_requested = true;
        RequestEnd(broken ? 1 : 0);
    }
}

// The window opened and shows the machine; false with why when no window can be had.
bool Open(std::string& why)
{
    if (running) return true;
    {
        std::lock_guard lock(shared.mutex);
        shared.screen_version = 0;
        shared.keys.clear();
        shared.closed = shared.quit = shared.ready = shared.ended = false;
        shared.failure.clear();
        shared.stats = WindowStats{};
    }
    end_requested = false;
    if (wake_fd < 0) wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    display_thread = new std::thread(DisplayMain);
    std::string failure;
    {
        std::unique_lock lock(shared.mutex);
        shared.changed.wait(lock, [] { return shared.ready; });
        failure = shared.failure;
    }
    if (!failure.empty()) {
        // A display thread that lost its server waits inside Xlib for ever.
        if (!display_lost) display_thread->join();
        why = failure;
        return false;
    }
    running = true;
    signals.TakeEndSignals(EndBySignal);
    pacer.Reset();
    pacer.Due(MonotonicUs());
    Publish(true);
    return true;
}

void Start()
{
    std::string why;
    if (Open(why)) return;
    std::fprintf(stderr, "The window does not open: %s\n", why.c_str());
    Halt(1);
}

// The finished last screen stays on view until a key comes, the window is closed, a signal asks the
// program to end, or the time is up. Keys typed before it was finished were the program's.
void HoldLastScreen()
{
    Publish(true);
    {
        std::lock_guard lock(shared.mutex);
        shared.keys.clear();
    }
    const int64_t until = MonotonicUs() + FinalScreenHoldUs;
    std::unique_lock lock(shared.mutex);
    for (int64_t now = MonotonicUs(); now < until; now = MonotonicUs()) {
        if (!shared.keys.empty() || shared.closed || display_lost || EndRequested()) break;
        shared.changed.wait_for(lock, std::chrono::microseconds(std::min(LookAgainUs, until - now)));
    }
    shared.keys.clear();
}

void Stop()
{
    if (!running) return;
    running = false;
    // Held only at the program's own end: not after the window was closed or a signal asked for the end.
    bool held = false;
    if (FinalScreenHeld() && !end_requested && !EndRequested()) {
        HoldLastScreen();
        held = true;
    }
    signals.Restore();
    ScreenSnapshot last;
    TakeSnapshot(last);
    {
        std::lock_guard lock(shared.mutex);
        shared.quit = true;
    }
    // The display thread ends, unless the X server goes away first, even while it is closing the
    // window: then it waits inside Xlib for ever, and a join would too. The looks again catch a loss
    // whose notification came before the wait.
    WakeDisplay();
    bool ended = false;
    {
        std::unique_lock lock(shared.mutex);
        while (!shared.ended && !display_lost) shared.changed.wait_for(lock, std::chrono::microseconds(LookAgainUs));
        ended = shared.ended;
    }
    if (ended) display_thread->join();
    if (isatty(STDOUT_FILENO)) {
        const std::string text = TerminalCopy(last);
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }
    std::string broken;
    {
        std::lock_guard lock(shared.mutex);
        broken = shared.broken;
    }
    if (!broken.empty()) std::fprintf(stderr, "%s: the window failed: %s\n", ProgramName().c_str(), broken.c_str());
    // A signal that cut the hold short ends the program with its own code, now that all is given back.
    if (held) CheckEndRequest();
}

int64_t Now() { return MonotonicUs(); }

void SleepUntil(int64_t deadline_us)
{
    // The deadline itself is absolute; the looks in between show frames and notice a close or a signal.
    struct RealClock {
        int64_t Now() const { return MonotonicUs(); }
        void SleepTo(int64_t moment) const
        {
            timespec at;
            at.tv_sec = static_cast<time_t>(moment / 1'000'000);
            at.tv_nsec = static_cast<long>(moment % 1'000'000) * 1000;
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) CheckEndRequest();
        }
        bool Unshown() const { return Vga.generation != published_generation; }
        void HandOver() const { Publish(); }
        void Look() const
        {
            DeliverKeys();
            CheckEndRequest();
        }
    } clock;
    pacer.SleepUntil(deadline_us, LookAgainUs, clock);
}

void WaitInput()
{
    const int64_t now = MonotonicUs();
    HandOver(now);
    DeliverKeys();
    if (BiosKeysWaiting() > 0) return;
    {
        std::unique_lock lock(shared.mutex);
        shared.changed.wait_for(lock, std::chrono::microseconds(std::max<int64_t>(0, LookAgainAt(now) - now)),
                                [] { return !shared.keys.empty() || (shared.closed && !end_requested); });
    }
    DeliverKeys();
}

void PollInput()
{
    HandOver(MonotonicUs());
    DeliverKeys();
}

// The BEL tone's way out, given by the program at start-up; none: silent.
void (*tone_output)(unsigned hertz) = nullptr;

void Tone(unsigned hertz)
{
    if (tone_output != nullptr) tone_output(hertz);
}

void Caption(const char* text)
{
    {
        std::lock_guard lock(shared.mutex);
        shared.caption = text;
        shared.caption_changed = true;
    }
    WakeDisplay();
}

const Backend WindowTable = {
    "window", Start, Stop, Now, SleepUntil, WaitInput, PollInput, Tone, nullptr, Caption, 0,
};

}  // namespace

const Backend* WindowBackend() { return &WindowTable; }

bool OpenWindow(std::string& why) { return Open(why); }

void SetWindowToneOutput(void (*output)(unsigned hertz)) { tone_output = output; }

WindowStats WindowStatistics()
{
    std::lock_guard lock(shared.mutex);
    return shared.stats;
}

void ResetWindowStatistics()
{
    std::lock_guard lock(shared.mutex);
    WindowStats fresh;
    std::memcpy(fresh.renderer, shared.stats.renderer, sizeof fresh.renderer);
    shared.stats = fresh;
}
