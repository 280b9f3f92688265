// When the window's program thread hands the machine to its display thread: once a frame at most, with
// the machine as it stands at the frame's first look, as the VGA scans out one state each frame. A
// palette fade of 10 ms steps thus shows the levels a VGA's frames would catch, not every step.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

#include "platform/Clock.h"

class FramePacer {
public:
    // True the first time it is asked in a frame (by the frame clock): the machine is handed over now.
    bool Due(int64_t now_us)
    {
        const uint64_t frame = FrameAt(now_us);
        if (frame == handed_frame_) return false;
        handed_frame_ = frame;
        return true;
    }
    // The next frame's start: where a wait looks again while the machine holds a change not yet shown.
    static int64_t NextLookUs(int64_t now_us) { return FrameStartUs(FrameAt(now_us) + 1); }
    // One wait of the program's thread until deadline_us, as the window runs it. The clock gives:
    //   Now()               the time
    //   SleepTo(moment)     a sleep to that moment at the latest (it may wake earlier)
    //   Unshown()           the machine holds a change not handed over yet
    //   HandOver()          the machine to the display
    //   Look()              what each wake-up does besides (keys, a close, a signal)
    // The machine goes over at the first look in each frame; a sleep wakes at the next frame's start
    // while a change waits, and after look_again_us at the latest.
    template <typename Clock>
    void SleepUntil(int64_t deadline_us, int64_t look_again_us, Clock& clock)
    {
        for (;;) {
            clock.Look();
            const int64_t now = clock.Now();
            if (Due(now)) clock.HandOver();
            if (now >= deadline_us) return;
            int64_t wake = std::min(deadline_us, now + look_again_us);
            if (clock.Unshown()) wake = std::min(wake, NextLookUs(now));
            clock.SleepTo(wake);
        }
    }
    // No frame handed over yet.
    void Reset() { handed_frame_ = std::numeric_limits<uint64_t>::max(); }

private:
    uint64_t handed_frame_ = std::numeric_limits<uint64_t>::max();
};
