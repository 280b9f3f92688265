// The back-end in a real terminal: the probe program run from an interactive shell in tmux.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "EndToEnd.h"
#include "Tmux.h"

namespace fs = std::filesystem;

namespace {

const std::string Probe = TERMINAL_PROBE;

std::string KeyRows(const TmuxSession& tmux)
{
    std::string keys;
    for (int row = 20; row <= 23; ++row) keys += tmux.Row(row);
    return keys;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(TerminalEndToEnd, LinesScreenColoursKeysAndTheExitScreen)
{
    const SessionDirectory dir("terminal");
    const TerminalModes modes(dir);
    TmuxSession tmux(dir.path, "screen", "truecolor");
    tmux.Type("echo before-probe; " + modes.Around(Probe));
    ASSERT_TRUE(tmux.WaitForText("Kelvane terminal probe"));

    // The start-up lines came out as ordinary lines below the shell's, and scrolled away above the screen.
    const std::string history = tmux.History();
    const auto before = history.find("before-probe\n"), one = history.find("Probe line one\n"),
               two = history.find("Probe line two\n"), top = history.find("Kelvane terminal probe");
    ASSERT_NE(top, std::string::npos);
    EXPECT_LT(before, one);
    EXPECT_LT(one, two);
    EXPECT_LT(two, top);

    EXPECT_EQ(tmux.Row(1).rfind("Kelvane terminal probe", 0), 0u);
    EXPECT_EQ(tmux.Row(3), "☺←♪◙•◘¢█░") << "controls in the text memory are glyphs";
    EXPECT_EQ(tmux.Row(25).rfind("Bottom row", 0), 0u);
    // Once faded in: white on blue, in 24-bit colour.
    EXPECT_TRUE(tmux.WaitFor([&](const auto&) {
        const std::string coloured = tmux.Screen(true)[0];
        return Contains(coloured, "38;2;255;255;255") && Contains(coloured, "48;2;0;0;170");
    })) << tmux.Screen(true)[0];
    EXPECT_EQ(tmux.Format("#{cursor_flag}"), "0") << "the cursor type 2607h hides it";

    tmux.Keys({"Up", "Down", "Home", "End", "PPage", "NPage", "F1", "F5", "F10", "Enter", "BSpace", "Tab", "M-2",
               "C-Up", "a", "A"});
    tmux.Literal("é");
    ASSERT_TRUE(tmux.WaitFor([&](const auto&) { return Contains(KeyRows(tmux), "82/00"); })) << KeyRows(tmux);
    EXPECT_TRUE(Contains(KeyRows(tmux), "Keys: 00/48 00/50 00/47 00/4F 00/49 00/51 00/3B 00/3F 00/44 0D/1C 08/0E "
                                        "09/0F 00/79 00/8D 61/1E 41/1E 82/00"))
        << KeyRows(tmux);

    tmux.Keys({"Escape"});
    ASSERT_TRUE(tmux.WaitForText("exit=0"));
    EXPECT_EQ(tmux.Row(3), "Probe exit screen");
    EXPECT_EQ(tmux.Row(24), "exit=0") << "the shell goes on below the exit screen, on row 24";
    EXPECT_EQ(tmux.Format("#{cursor_flag}"), "1");
    modes.ExpectAsBefore(tmux);
}

TEST(TerminalEndToEnd, EveryWayOutGivesTheTerminalBack)
{
    struct Case {
        const char* name;
        const char* key;  // sent by tmux; null: the signal is sent to the program
        int signal_number;
        int exit_code;
        const char* text;
    };
    const Case cases[] = {
        {"Ctrl+C", "C-c", 0, 130, nullptr},
        {"Ctrl+Backslash", "C-\\\\", 0, 131, nullptr},
        {"SIGTERM", nullptr, SIGTERM, 143, nullptr},  // every end signal alike: the signal setup's table
        {"run-time error", "r", 0, 201, "Runtime error 201 at "},
    };
    const SessionDirectory dir("terminal");
    const TerminalModes modes(dir);
    TmuxSession tmux(dir.path, "xterm-256color", "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tmux.Type("clear; " + modes.Around(Probe));
        ASSERT_TRUE(tmux.WaitForText("Kelvane terminal probe"));
        if (c.key != nullptr)
            tmux.Keys({c.key});
        else
            kill(tmux.ChildPid(), c.signal_number);
        const std::string exit_line = "exit=" + std::to_string(c.exit_code);
        ASSERT_TRUE(tmux.WaitForText(exit_line)) << tmux.History();
        bool at_line_start = false;
        for (const std::string& line : tmux.Screen()) at_line_start = at_line_start || line.rfind(exit_line, 0) == 0;
        EXPECT_TRUE(at_line_start) << "the shell's output starts a line of its own";
        if (c.text != nullptr) {
            EXPECT_TRUE(tmux.WaitForText(c.text));
        }
        EXPECT_EQ(tmux.Format("#{cursor_flag}"), "1");
        modes.ExpectAsBefore(tmux);
    }
}

TEST(TerminalEndToEnd, BusySuspendResizeAndPanning)
{
    const SessionDirectory dir("terminal");
    TmuxSession tmux(dir.path, "screen", "");
    tmux.Type("stty -g > before");
    tmux.Type(Probe);
    ASSERT_TRUE(tmux.WaitForText("Kelvane terminal probe"));

    // Keys typed while the program is busy wait for it, in order.
    tmux.Keys({"b", "x", "y", "z"});
    EXPECT_TRUE(tmux.WaitFor([&](const auto&) { return Contains(KeyRows(tmux), "62/30 78/2D 79/15 7A/2C"); }))
        << KeyRows(tmux);

    // Ctrl+Z gives the shell a sound terminal; fg brings the picture back.
    tmux.Keys({"C-z"});
    ASSERT_TRUE(tmux.WaitForText("Stopped"));
    EXPECT_EQ(tmux.Format("#{cursor_flag}"), "1");
    tmux.Type("stty -g > during");
    ASSERT_TRUE(tmux.WaitFor([&](const auto&) { return !TempDir::Read(dir.path / "during").empty(); }));
    EXPECT_EQ(TempDir::Read(dir.path / "before"), TempDir::Read(dir.path / "during"));
    tmux.Type("fg");
    EXPECT_TRUE(tmux.WaitFor([](const auto& screen) { return screen[0].rfind("Kelvane terminal probe", 0) == 0; }));
    tmux.Keys({"q"});
    EXPECT_TRUE(tmux.WaitFor([&](const auto&) { return Contains(KeyRows(tmux), "7A/2C 71/10"); })) << KeyRows(tmux);

    // Too small: one line says so, and keys typed meanwhile are dropped; large enough again: the screen
    // at once, and keys count again.
    tmux.Resize(60, 20);
    EXPECT_TRUE(tmux.WaitFor([](const auto& screen) { return Contains(screen[0], "too small") && screen[1].empty(); }));
    tmux.Keys({"k"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    tmux.Resize(80, 25);
    EXPECT_TRUE(tmux.WaitFor([](const auto& screen) { return screen[0].rfind("Kelvane terminal probe", 0) == 0; }));
    tmux.Keys({"j"});
    EXPECT_TRUE(tmux.WaitFor([&](const auto&) { return Contains(KeyRows(tmux), "71/10 6A/24"); })) << KeyRows(tmux);

    // The display panned to canvas scan line 648 shows row 41 at the top: whole rows only.
    tmux.Keys({"p"});
    EXPECT_TRUE(tmux.WaitFor([](const auto& screen) { return screen[0].rfind("Canvas row 41", 0) == 0; }));
    tmux.Keys({"P"});
    EXPECT_TRUE(tmux.WaitFor([](const auto& screen) { return screen[0].rfind("Kelvane terminal probe", 0) == 0; }));
    tmux.Keys({"Escape"});
    EXPECT_TRUE(tmux.WaitForText("Probe exit screen"));
}

// The screen of capture-pane -e as cells: each glyph with the colours it shows (a blank shows no
// foreground, a full block no background), the SGR state followed from line to line as tmux writes it.
std::vector<std::string> ShownCells(const std::vector<std::string>& lines)
{
    std::vector<std::string> cells;
    std::string fg = "39", bg = "49";
    for (const std::string& line : lines) {
        std::string row;
        for (std::size_t i = 0; i < line.size();) {
            if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
                const std::size_t end = line.find('m', i);
                if (end == std::string::npos) break;
                std::stringstream params(line.substr(i + 2, end - i - 2));
                std::vector<std::string> p;
                for (std::string part; std::getline(params, part, ';');) p.push_back(part);
                for (std::size_t k = 0; k < p.size(); ++k) {
                    if (p[k] == "0" || p[k].empty()) {
                        fg = "39";
                        bg = "49";
                    } else if ((p[k] == "38" || p[k] == "48") && k + 1 < p.size()) {
                        const std::size_t n = p[k + 1] == "5" ? 2 : 4;
                        std::string value;
                        for (std::size_t j = k + 1; j <= k + n && j < p.size(); ++j) value += p[j] + ",";
                        (p[k] == "38" ? fg : bg) = value;
                        k += n;
                    } else if (p[k][0] == '3' || p[k][0] == '9') {
                        fg = p[k];
                    } else if (p[k][0] == '4' || p[k].rfind("10", 0) == 0) {
                        bg = p[k];
                    }
                }
                i = end + 1;
                continue;
            }
            std::size_t length = 1;
            const auto b = static_cast<uint8_t>(line[i]);
            if (b >= 0xF0)
                length = 4;
            else if (b >= 0xE0)
                length = 3;
            else if (b >= 0xC0)
                length = 2;
            const std::string glyph = line.substr(i, length);
            row += glyph + "|" + (glyph == " " ? "" : fg) + "|" + (glyph == "\xe2\x96\x88" ? "" : bg) + " ";
            i += length;
        }
        cells.push_back(row);
    }
    return cells;
}

TEST(TerminalEndToEnd, RowPansMovedByTheTerminalLeaveTheScreenAsADrawnOne)
{
    const SessionDirectory dir("terminal");
    TmuxSession tmux(dir.path, "xterm-256color", "");
    tmux.Type("clear; " + Probe);
    ASSERT_TRUE(tmux.WaitForText("Kelvane terminal probe"));
    const std::string history = tmux.Format("#{history_size}");
    // Down a row at a time and back, each pan seen before the next.
    const struct {
        const char* key;
        int top;  // the canvas row at the top of the screen (from 0)
    } pans[] = {{"n", 1}, {"n", 2}, {"n", 3}, {"u", 2}, {"n", 3}, {"n", 4}, {"u", 3}};
    for (const auto& pan : pans) {
        SCOPED_TRACE(pan.top);
        tmux.Keys({pan.key});
        // Row 3 of the canvas (the glyph row) rises to the top, the bottom row climbs up the screen.
        ASSERT_TRUE(tmux.WaitFor([&](const std::vector<std::string>& screen) {
            return screen.size() >= 25 && Contains(screen[static_cast<std::size_t>(24 - pan.top)], "Bottom row");
        })) << tmux.History();
    }
    // Not WaitForStill: the probe's blinking word keeps the screen changing.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::vector<std::string> moved = ShownCells(tmux.Screen(true));
    EXPECT_EQ(tmux.Format("#{history_size}"), history) << "no row went into the scrollback";
    // A resize has the whole screen drawn again, cell by cell.
    tmux.Resize(81, 25);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    tmux.Resize(80, 25);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The probe's blinking word may be in the other phase: the same screen comes within a blink.
    std::vector<std::string> drawn;
    for (int look = 0; look < 30 && drawn != moved; ++look) {
        if (look > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        drawn = ShownCells(tmux.Screen(true));
    }
    ASSERT_EQ(moved.size(), drawn.size());
    for (std::size_t row = 0; row < moved.size(); ++row) EXPECT_EQ(moved[row], drawn[row]) << "row " << row + 1;
    tmux.Keys({"Escape"});
    EXPECT_TRUE(tmux.WaitForText("Probe exit screen"));
}

}  // namespace
