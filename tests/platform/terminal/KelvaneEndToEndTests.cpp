// Kelvane itself in a real terminal: a user's session in tmux over a small directory, from the shell
// prompt back to the shell prompt.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "EndToEnd.h"
#include "Tmux.h"

namespace fs = std::filesystem;

namespace {

const std::string Kelvane = KELVANE_PROGRAM;

std::string Padded(const std::string& text, std::size_t width) { return text + std::string(width - text.size(), ' '); }

// A SAUCE record: ID, version, Title, Author, Group, Date, FileSize, DataType, FileType, TInfo1-4,
// Comments, Flags, Filler.
std::string Record(const std::string& title, const std::string& author, const std::string& group, uint32_t size)
{
    std::string r = "SAUCE00" + Padded(title, 35) + Padded(author, 20) + Padded(group, 20) + "20240101";
    for (int i = 0; i < 4; ++i) r += static_cast<char>((size >> (8 * i)) & 0xFF);
    r += std::string("\x01\x01", 2) + std::string(10, '\0') + std::string(22, ' ');
    return r;
}

std::string ListEntry(const TmuxSession& tmux, int row)
{
    std::string cells = tmux.Row(row).substr(0, std::min<std::size_t>(13, tmux.Row(row).size()));
    while (!cells.empty() && cells.back() == ' ') cells.pop_back();
    return cells;
}

TEST(KelvaneEndToEnd, BrowsingStrippingDeletingAndHelpInATerminal)
{
    const SessionDirectory session("terminal-browser");
    const fs::path& dir = session.path;
    fs::create_directories(dir / "sub");
    TempDir::Write(dir / "sub" / "inner.txt", "inner\r\n");
    const std::string art(200, 'x');
    TempDir::Write(dir / "a.txt", art + Record("Terminal art", "Tester", "Group", 200));
    TempDir::Write(dir / "small.bin", std::string(128, 'y'));
    TempDir::Write(dir / "zdel.txt", std::string(300, 'z'));

    const TerminalModes modes(session);
    TmuxSession tmux(dir, "screen", "truecolor");
    tmux.Type(modes.Around(Kelvane));
    // The start-up line is ordinary terminal output; the title screen follows at the top left.
    ASSERT_TRUE(RowHas(tmux, 24, "Kelvane v.1.1"));
    EXPECT_NE(tmux.History().find("Windows_Detected : FALSE\n"), std::string::npos);
    tmux.Keys({"Space"});

    // The listing: directories first, then files; the entry under the cursor on row 2.
    ASSERT_TRUE(RowHas(tmux, 24, "Status [Directory"));
    ASSERT_TRUE(WaitForBrowserReady(tmux)) << tmux.Screen(true)[23];
    EXPECT_EQ(ListEntry(tmux, 2), "..");
    EXPECT_EQ(ListEntry(tmux, 3), "sub");
    EXPECT_EQ(ListEntry(tmux, 4), "a.txt");
    EXPECT_EQ(ListEntry(tmux, 5), "small.bin");
    EXPECT_EQ(ListEntry(tmux, 6), "zdel.txt");

    // Cursor moves and the status of each entry. One key at a time: the browser drops keys typed while
    // it redraws.
    tmux.Keys({"Down"});
    ASSERT_TRUE(tmux.WaitFor([&](const auto&) { return ListEntry(tmux, 2) == "sub"; }));
    tmux.Keys({"Down"});
    ASSERT_TRUE(RowHas(tmux, 21, "Author [Tester"));
    EXPECT_TRUE(RowHas(tmux, 22, "Group  [Group"));
    EXPECT_TRUE(RowHas(tmux, 23, "Title  [Terminal art"));
    tmux.Keys({"Down"});
    EXPECT_TRUE(RowHas(tmux, 24, "Status [File to small to contain sauce"));
    EXPECT_EQ(ListEntry(tmux, 2), "small.bin");
    tmux.Keys({"Up"});
    ASSERT_TRUE(RowHas(tmux, 21, "Author [Tester"));

    // e strips the record at once.
    tmux.Keys({"e"});
    EXPECT_TRUE(RowHas(tmux, 24, "Status [File doesn`t contain sauce"));
    EXPECT_EQ(TempDir::Read(dir / "a.txt"), art);

    // d on the last file deletes it; the listing starts again at its first entry.
    tmux.Keys({"End"});
    ASSERT_TRUE(tmux.WaitFor([&](const auto&) { return ListEntry(tmux, 2) == "zdel.txt"; }));
    tmux.Keys({"d"});
    ASSERT_TRUE(tmux.WaitFor([&](const auto&) { return ListEntry(tmux, 2) == ".."; }));
    EXPECT_FALSE(fs::exists(dir / "zdel.txt"));
    EXPECT_EQ(ListEntry(tmux, 5), "small.bin");
    EXPECT_EQ(ListEntry(tmux, 6), "");

    // Enter on a directory goes into it, Enter on ".." comes back.
    tmux.Keys({"Down"});
    ASSERT_TRUE(tmux.WaitFor([&](const auto&) { return ListEntry(tmux, 2) == "sub"; }));
    tmux.Keys({"Enter"});
    ASSERT_TRUE(tmux.WaitFor([&](const auto&) { return ListEntry(tmux, 3) == "inner.txt"; }));
    EXPECT_EQ(ListEntry(tmux, 2), "..");
    tmux.Keys({"Enter"});
    ASSERT_TRUE(tmux.WaitFor([&](const auto&) { return ListEntry(tmux, 3) == "sub"; }));

    // F1 shows the help; the key that closes it is no command: d on a file does not delete it.
    tmux.Keys({"Down"});
    ASSERT_TRUE(tmux.WaitFor([&](const auto&) { return ListEntry(tmux, 2) == "sub"; }));
    tmux.Keys({"Down"});
    ASSERT_TRUE(tmux.WaitFor([&](const auto&) { return ListEntry(tmux, 2) == "a.txt"; }));
    tmux.Keys({"F1"});
    ASSERT_TRUE(RowHas(tmux, 22, "<f1>    - help"));
    EXPECT_TRUE(RowHas(tmux, 24, "<esc>   - quit"));
    tmux.Keys({"d"});
    ASSERT_TRUE(RowHas(tmux, 24, "Status ["));
    ASSERT_TRUE(WaitForBrowserReady(tmux)) << tmux.Screen(true)[23];
    EXPECT_EQ(ListEntry(tmux, 2), "a.txt");
    EXPECT_TRUE(fs::exists(dir / "a.txt"));

    // Esc: the exit screen stays, the shell carries on at row 24 with the terminal as it was.
    tmux.Keys({"Escape"});
    ASSERT_TRUE(tmux.WaitForText("exit=0"));
    EXPECT_EQ(tmux.Row(24), "exit=0");
    EXPECT_NE(tmux.Row(3).find("Kelvane"), std::string::npos) << tmux.Row(3);
    EXPECT_EQ(tmux.Format("#{cursor_flag}"), "1");
    modes.ExpectAsBefore(tmux);
    EXPECT_FALSE(fs::exists(dir / "DUZ.MOD")) << "the music's file is gone with the program";
}

// A piece drawn for code page 866 shows its Cyrillic letters in a UTF-8 terminal, and the browser after
// it is drawn in 437 again.
TEST(KelvaneEndToEnd, APieceOfAnotherCodePageShowsItsLetters)
{
    const SessionDirectory session("terminal-page");
    const fs::path& dir = session.path;
    // "Привет" and a frame's corner in 866; the record names its face.
    const std::string art = "\x8F\xE0\xA8\xA2\xA5\xE2 \xC9\xCD\r\n";
    std::string record = Record("Page 866", "Tester", "Group", static_cast<uint32_t>(art.size()));
    record.replace(record.size() - 22, 11, "IBM VGA 866");
    TempDir::Write(dir / "a.ans", art + "\x1a" + record);
    // A name the browser shows in 437: 82h is é there, в in 866.
    TempDir::Write(dir / "\u00E9t\u00E9.txt", "x");

    TmuxSession tmux(dir, "screen", "truecolor");
    tmux.Type(Kelvane + "; echo exit=$?");
    ASSERT_TRUE(RowHas(tmux, 24, "Kelvane v.1.1"));
    tmux.Keys({"Space"});
    ASSERT_TRUE(WaitForBrowserReady(tmux)) << tmux.Screen(true)[23];
    tmux.Keys({"Down"});
    ASSERT_TRUE(RowHas(tmux, 23, "Title  [Page 866"));
    tmux.Keys({"v"});
    EXPECT_TRUE(RowHas(tmux, 1, "\u041F\u0440\u0438\u0432\u0435\u0442 \u2554\u2550")) << tmux.Row(1);
    tmux.Keys({"Escape"});
    ASSERT_TRUE(RowHas(tmux, 23, "Title  [Page 866"));
    ASSERT_TRUE(WaitForBrowserReady(tmux)) << tmux.Screen(true)[23];
    EXPECT_EQ(ListEntry(tmux, 3), "\u00E9t\u00E9.txt") << tmux.Row(3);
    tmux.Keys({"Escape"});
    EXPECT_TRUE(tmux.WaitForText("exit=0"));
}

// A signal that ends a process ends the program through its exit chain: the terminal as it was before
// (stty -a the same), the cursor shown, the module file gone, the shell told 128 + n. That every such
// signal takes this way is the signal setup's own table; one of them shows it here.
TEST(KelvaneEndToEnd, AnEndSignalEndsItThroughTheExitChain)
{
    const SessionDirectory session("terminal-signal");
    const fs::path& dir = session.path;
    TempDir::Write(dir / "art.ans", "x");
    const TerminalModes modes(session, "-a");
    {
        // SDL's dummy output stands in for a sound card, so the module file is written.
        TmuxSession tmux(dir, "xterm-256color", "truecolor");
        tmux.Type(modes.Around("SDL_AUDIODRIVER=dummy " + Kelvane));
        ASSERT_TRUE(RowHas(tmux, 24, "Kelvane v.1.1"));
        EXPECT_NE(tmux.History().find("Soundcard_Dectected : Gravis Ultrasound"), std::string::npos);
        EXPECT_TRUE(fs::exists(dir / "DUZ.MOD"));
        const int pid = tmux.ChildPid();
        ASSERT_GT(pid, 0);
        kill(pid, SIGTERM);
        EXPECT_TRUE(tmux.WaitForText("exit=" + std::to_string(128 + SIGTERM))) << tmux.History();
        // The shell carries on below the picture, not over its first rows.
        const std::vector<std::string> screen = tmux.Screen();
        const auto exit_line = std::find_if(screen.begin(), screen.end(),
                                            [](const std::string& line) { return line.rfind("exit=", 0) == 0; });
        ASSERT_NE(exit_line, screen.end()) << tmux.History();
        EXPECT_GE(exit_line - screen.begin(), 23) << tmux.History();
        EXPECT_FALSE(fs::exists(dir / "DUZ.MOD"));
        modes.ExpectAsBefore(tmux);
        EXPECT_EQ(tmux.Format("#{cursor_flag}"), "1");
    }
}

// A hangup that the user's shell told the program to ignore (nohup, trap '' HUP) leaves it running.
TEST(KelvaneEndToEnd, AnInheritedIgnoreOfHangupsIsKept)
{
    const SessionDirectory session("terminal-nohup");
    TmuxSession tmux(session.path, "xterm-256color", "truecolor");
    tmux.Type("(trap '' HUP; exec " + Kelvane + "); echo exit=$?");
    ASSERT_TRUE(RowHas(tmux, 24, "Kelvane v.1.1"));
    const int pid = tmux.ChildPid();
    ASSERT_GT(pid, 0);
    kill(pid, SIGHUP);
    // Still there to take the next key: the browser comes after the title screen.
    tmux.Keys({"Space"});
    EXPECT_TRUE(WaitForBrowserReady(tmux)) << tmux.History();
    EXPECT_EQ(kill(pid, 0), 0) << "the hangup ended it";
    kill(pid, SIGTERM);
    EXPECT_TRUE(tmux.WaitForText("exit=143"));
}

// A DISPLAY that names no X server is no display: the terminal is used, and SDL's complaints on the way
// (Wayland's about XDG_RUNTIME_DIR among them) never reach it. Asked for a window there, the program says
// why it cannot open one and ends at once.
TEST(KelvaneEndToEnd, ADisplayWithNoServerBehindItMeansTheTerminal)
{
    const SessionDirectory session("terminal-nodisplay");
    TmuxSession tmux(session.path, "xterm-256color", "truecolor");
    tmux.Type("env -u XDG_RUNTIME_DIR -u WAYLAND_DISPLAY DISPLAY=:93 KELVANE_DISPLAY=window " + Kelvane +
              "; echo exit=$?");
    ASSERT_TRUE(tmux.WaitForText("exit=1"));
    const std::string refused = tmux.History();
    EXPECT_NE(refused.find("kelvane: KELVANE_DISPLAY=window, but no window can be opened"), std::string::npos)
        << refused;
    EXPECT_EQ(refused.find("XDG_RUNTIME_DIR is"), std::string::npos) << refused;

    tmux.Type("clear; env -u XDG_RUNTIME_DIR -u WAYLAND_DISPLAY -u KELVANE_DISPLAY DISPLAY=:93 " + Kelvane +
              "; echo exit=$?");
    ASSERT_TRUE(RowHas(tmux, 24, "Kelvane v.1.1")) << tmux.History();
    EXPECT_EQ(tmux.History().find("XDG_RUNTIME_DIR"), std::string::npos);
    kill(tmux.ChildPid(), SIGTERM);
    EXPECT_TRUE(tmux.WaitForText("exit=143"));
}

}  // namespace
