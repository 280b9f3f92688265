// Kelvane's replay in a real terminal: an animation drawn over itself from the top, watched as it
// arrives at 2400 bit/s, then shown whole on Enter, the speed in the terminal's title meanwhile.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Tmux.h"

namespace fs = std::filesystem;

namespace {

std::string Trimmed(std::string text)
{
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

TEST(KelvaneReplayEndToEnd, AnAnimationArrivesFrameOverFrameAndEnterShowsItWhole)
{
    const fs::path dir = fs::temp_directory_path() / ("kelvane-terminal-replay-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Three frames of 20 rows of 40 characters, each drawn from the cursor's home: 240 bytes a second
    // bring a row in a sixth of a second, a frame in three and a half.
    std::string animation;
    for (int k = 1; k <= 3; ++k) {
        animation += "\x1b[H";
        for (int r = 1; r <= 20; ++r) {
            std::string row = "frame " + std::to_string(k) + " row " + std::to_string(r);
            animation += row + std::string(40 - row.size(), ' ') + "\r\n";
        }
    }
    std::ofstream(dir / "anim.ans", std::ios::binary) << animation;

    TmuxSession tmux(dir, "screen", "truecolor");
    tmux.Type(std::string(KELVANE_PROGRAM) + "; echo exit=$?");
    ASSERT_TRUE(RowHas(tmux, 24, "Kelvane v.1.1"));
    tmux.Keys({"Space"});
    ASSERT_TRUE(WaitForBrowserReady(tmux)) << tmux.Screen(true)[23];
    tmux.Keys({"Down"});
    ASSERT_TRUE(tmux.WaitFor([&](const auto&) { return tmux.Row(2).rfind("anim.ans", 0) == 0; }));
    tmux.Keys({"v"});
    ASSERT_TRUE(RowHas(tmux, 20, "frame 3 row 20"));

    // The first frame comes row by row; the second then comes over it from the top.
    tmux.Keys({"b"});
    ASSERT_TRUE(RowHas(tmux, 1, "frame 1 row 1"));
    EXPECT_EQ(tmux.Format("#{pane_title}"), "Kelvane: replay at 2400 bit/s");
    EXPECT_EQ(Trimmed(tmux.Row(20)), "") << "three seconds before the first frame's last row";
    ASSERT_TRUE(RowHas(tmux, 1, "frame 2 row 1"));
    EXPECT_EQ(Trimmed(tmux.Row(20)), "frame 1 row 20");

    // Enter: the last frame whole at once, the title as it was.
    tmux.Keys({"Enter"});
    ASSERT_TRUE(RowHas(tmux, 20, "frame 3 row 20"));
    EXPECT_EQ(Trimmed(tmux.Row(1)), "frame 3 row 1");
    EXPECT_TRUE(tmux.WaitFor([&](const auto&) { return tmux.Format("#{pane_title}") == "Kelvane"; }));

    // Esc back to the browser on the file, Esc out.
    tmux.Keys({"Escape"});
    ASSERT_TRUE(tmux.WaitFor([&](const auto&) { return tmux.Row(2).rfind("anim.ans", 0) == 0; }));
    ASSERT_TRUE(WaitForBrowserReady(tmux));
    tmux.Keys({"Escape"});
    EXPECT_TRUE(tmux.WaitForText("exit=0"));
    fs::remove_all(dir);
}

}  // namespace
