#include "platform/Clock.h"

#include <atomic>
#include <cmath>

#include "platform/RunTime.h"

namespace {

const Backend* active = nullptr;
bool started = false;
int64_t frame_origin_us = 0;
uint64_t frames_begun = 0;
// Set from signal handlers and from the window's display thread, so an atomic that is lock-free (and
// therefore safe in a handler) rather than a sig_atomic_t, which orders nothing between threads.
std::atomic<int> end_requested{-1};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr double FramePeriodUs = 1e6 / FrameRateHz;
// Of the 449 scan lines of a 70 Hz frame, the last 49 are the vertical blanking and retrace.
constexpr double RetraceShare = 49.0 / 449.0;

int64_t FrameStartUs(uint64_t frame)
{
    return frame_origin_us + static_cast<int64_t>(std::llround(static_cast<double>(frame) * FramePeriodUs));
}

}  // namespace

void CheckEndRequest()
{
    const int code = end_requested.exchange(-1);
    if (code >= 0) Halt(code);
}

void SelectBackend(const Backend* backend)
{
    active = backend;
    started = false;
    frames_begun = 0;
    end_requested = -1;
}

const Backend* CurrentBackend() { return active; }

void StartBackend()
{
    if (active == nullptr || started) return;
    started = true;
    if (active->start != nullptr) active->start();
    frame_origin_us = active->now_us();
    frames_begun = 0;
}

void StopBackend()
{
    if (active == nullptr || !started) return;
    started = false;
    if (active->stop != nullptr) active->stop();
}

int64_t NowUs() { return active != nullptr ? active->now_us() : 0; }

void SleepUntilUs(int64_t deadline_us)
{
    if (active == nullptr) return;
    active->sleep_until(deadline_us);
    CheckEndRequest();
}

void DelayMs(unsigned milliseconds) { SleepUntilUs(NowUs() + static_cast<int64_t>(milliseconds) * 1000); }

void WaitNextFrame()
{
    if (active == nullptr) return;
    // Absolute deadlines from the origin: the rate cannot drift, and a late caller skips to the next
    // frame as a program that missed the retrace would.
    const int64_t now = active->now_us();
    uint64_t next = now < frame_origin_us
                        ? 0
                        : static_cast<uint64_t>(static_cast<double>(now - frame_origin_us) / FramePeriodUs) + 1;
    if (next <= frames_begun) next = frames_begun + 1;
    SleepUntilUs(FrameStartUs(next));
    frames_begun = next;
    // Keys that arrived with the frame are in the buffer before the caller looks.
    if (active->poll_input != nullptr) active->poll_input();
}

uint64_t FrameNumber() { return frames_begun; }

bool InVerticalRetrace()
{
    if (active == nullptr) return false;
    const double phase = std::fmod(static_cast<double>(active->now_us() - frame_origin_us), FramePeriodUs);
    return phase >= FramePeriodUs * (1.0 - RetraceShare);
}

void RequestEnd(int exit_code) { end_requested = exit_code; }
