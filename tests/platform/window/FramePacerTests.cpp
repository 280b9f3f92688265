#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/Clock.h"
#include "platform/Video.h"
#include "platform/headless/Headless.h"
#include "platform/window/FramePacer.h"
#include "screen/Screen.h"

namespace {

// The headless back-end's virtual clock with the window's way of waiting put in front of it: what the
// window would hand to its display, and when.
const Backend* virtual_clock = nullptr;
FramePacer pacer;
uint64_t handed_generation = 0;
std::vector<std::pair<int64_t, int>> handed;  // moment, level of white (DAC entry 63)

void PacedSleepUntil(int64_t deadline_us)
{
    struct VirtualClock {
        int64_t Now() const { return virtual_clock->now_us(); }
        void SleepTo(int64_t moment) const { virtual_clock->sleep_until(moment); }
        bool Unshown() const { return Vga.generation != handed_generation; }
        void HandOver() const
        {
            handed_generation = Vga.generation;
            handed.emplace_back(Now(), Vga.dac.rgb[63][0]);
        }
        void Look() const {}
    } clock;
    pacer.SleepUntil(deadline_us, 50'000, clock);
}

TEST(FramePacer, AFadeShowsTheLevelEachFrameCatchesAndKeepsItsLength)
{
    headless::Install();
    virtual_clock = CurrentBackend();
    Backend paced = *virtual_clock;
    paced.sleep_until = PacedSleepUntil;
    SelectBackend(&paced);
    StartBackend();
    pacer.Reset();
    handed.clear();

    PaletteFadeOut(10);  // 64 steps of 10 ms: white goes 63, 62, ... 0
    EXPECT_EQ(NowUs(), 640'000);

    // One hand-over a frame, at the frame's start, with the level set last before it: the 45 frames
    // that begin within the fade catch 45 of its 64 levels.
    ASSERT_EQ(handed.size(), 45u);
    for (std::size_t f = 0; f < handed.size(); ++f) {
        SCOPED_TRACE(f);
        EXPECT_EQ(handed[f].first, FrameStartUs(f));
        EXPECT_EQ(handed[f].second, 63 - handed[f].first / 10'000);
    }
    SelectBackend(virtual_clock);
}

}  // namespace
