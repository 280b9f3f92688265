// The real kelvane program in a window under Xvfb: started in a temporary directory, driven with keys
// from xdotool, its window compared with the renderer's picture of the screen the same session gives on
// the headless back-end, and closed as a window manager closes it.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xatom.h>

#include "packaging/WindowIcon.h"
#include "platform/KeyCodes.h"
#include "platform/Video.h"
#include "platform/headless/Headless.h"
#include "platform/render/TextRenderer.h"
#include "shell/Kelvane.h"
#include "shell/ResourceTrailer.h"
#include "tests/TempDir.h"
#include "tests/platform/window/XWindow.h"
#include "tools/xvfb/XvfbDisplay.h"
#include "tests/platform/window/XvfbTest.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A record-carrying piece of real art (tests/data/PROVENANCE.md), a plain text and a directory.
void FillDirectory(const fs::path& dir)
{
    fs::copy_file(KELVANE_TEST_DATA "/ONELINER.ANS", dir / "ONELINER.ANS");
    fs::permissions(dir / "ONELINER.ANS", fs::perms::owner_read | fs::perms::owner_write);
    std::ofstream(dir / "NOTES.TXT") << "a few words\r\n";
    fs::create_directory(dir / "ART");
}

// Both blink phases of the screen, since the window may show either.
std::vector<std::vector<uint8_t>> Pictures() { return {RenderScreen(0), RenderScreen(CharacterBlinkFrames / 2)}; }

// The browser on its first entry and on its third, as the program draws them on the headless back-end
// without a sound card.
void HeadlessPictures(std::vector<std::vector<uint8_t>>& first, std::vector<std::vector<uint8_t>>& third)
{
    TempDir dir;
    FillDirectory(dir.Path());
    headless::Install();
    SetProgramPathForTests(KELVANE_PROGRAM);
    headless::QueueKey(KeyForChar(' '));  // ends the title screen
    headless::QueueCheck([&] { first = Pictures(); });
    headless::QueueKey(ExtendedKey(scan::Down));
    headless::QueueKey(ExtendedKey(scan::Down));
    headless::QueueCheck([&] { third = Pictures(); });
    headless::QueueKey(KeyForChar(27));
    try {
        KelvaneMain();
    } catch (const headless::ProgramEnded&) {
    }
    SetProgramPathForTests("");
}

// The window's _NET_WM_ICON: width, height, then one ARGB value a pixel; empty when it has none.
std::vector<unsigned long> NetWmIcon(Display* display, Window window)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_ICON", False), 0, 1 << 20, False,
                           XA_CARDINAL, &type, &format, &count, &left, &data) == Success &&
        format == 32 && data != nullptr) {
        const auto* longs = reinterpret_cast<const unsigned long*>(data);
        values.assign(longs, longs + count);
    }
    if (data != nullptr) XFree(data);
    return values;
}

class KelvaneWindow : public XvfbTest {};

TEST_F(KelvaneWindow, ShowsTheBrowserAsTheRendererDrawsItAndEndsWhenClosed)
{
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);  // no sound card, in both runs
    std::vector<std::vector<uint8_t>> first, third;
    HeadlessPictures(first, third);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(third.empty());
    ASSERT_NE(first, third);

    char pattern[] = "/tmp/kelvane-window-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    FillDirectory(dir);
    const fs::path previous = fs::current_path();
    fs::current_path(dir);
    ChildProgram kelvane;
    const bool started = kelvane.Start({KELVANE_PROGRAM}, server->Name(), false, {"KELVANE_DISPLAY=window"});
    fs::current_path(previous);
    ASSERT_TRUE(started);
    const Window window = FindWindow(x.get(), kelvane.Pid(), 10s);
    ASSERT_NE(window, 0u);
    XWindowAttributes attributes;
    ASSERT_NE(XGetWindowAttributes(x.get(), window, &attributes), 0);

    // The icon the program carries, pixel for pixel, its transparent corners included.
    const std::vector<unsigned long> icon = NetWmIcon(x.get(), window);
    ASSERT_EQ(icon.size(), 2u + WindowIconSize * WindowIconSize);
    EXPECT_EQ(icon[0], static_cast<unsigned long>(WindowIconSize));
    EXPECT_EQ(icon[1], static_cast<unsigned long>(WindowIconSize));
    long wrong = 0;
    for (int i = 0; i < WindowIconSize * WindowIconSize; ++i) {
        const uint8_t* p = WindowIconPixels + i * 4;
        const unsigned long argb = static_cast<unsigned long>(p[3]) << 24 | p[0] << 16 | p[1] << 8 | p[2];
        // Format 32 comes as longs; only their low 32 bits are the property's.
        if ((icon[2 + static_cast<std::size_t>(i)] & 0xFFFFFFFFu) != argb) ++wrong;
    }
    EXPECT_EQ(wrong, 0) << "pixels of the window's icon differ from the program's";
    EXPECT_EQ(WindowIconPixels[3], 0);  // the corner
    EXPECT_EQ(WindowIconPixels[(WindowIconSize * WindowIconSize / 2 + WindowIconSize / 2) * 4 + 3], 255);
    ASSERT_EQ(Xdotool({"windowfocus", "--sync", std::to_string(window)}), 0);

    // The title screen waits for a key; the browser comes after its fade.
    ASSERT_EQ(Xdotool({"key", "space"}), 0);
    Comparison shown = WaitForPicture(x.get(), window, first, attributes.width, attributes.height, 15s);
    EXPECT_TRUE(shown.Good()) << "the browser on its first entry: wrong " << shown.wrong << " of " << shown.checked;
    ASSERT_EQ(Xdotool({"key", "--delay", "50", "Down", "Down"}), 0);
    shown = WaitForPicture(x.get(), window, third, attributes.width, attributes.height, 10s);
    EXPECT_TRUE(shown.Good()) << "the browser on its third entry: wrong " << shown.wrong << " of " << shown.checked;

    CloseAsAWindowManagerDoes(x.get(), window);
    EXPECT_EQ(kelvane.Wait(10000), 0);
    EXPECT_FALSE(fs::exists(dir / "DUZ.MOD"));
    EXPECT_TRUE(fs::exists(dir / "ONELINER.ANS"));
    fs::remove_all(dir);
}

// A directory of its own for one run of the program, removed at the end.
struct RunDirectory {
    fs::path path;
    RunDirectory()
    {
        char pattern[] = "/tmp/kelvane-window-XXXXXX";
        path = mkdtemp(pattern) != nullptr ? fs::path(pattern) : fs::path();
    }
    ~RunDirectory()
    {
        if (!path.empty()) fs::remove_all(path);
    }
};

// Starts kelvane in dir with the given environment (and its argv, for a shell in front of it).
bool StartIn(ChildProgram& child, const fs::path& dir, const std::vector<std::string>& argv,
             const std::string& display, bool on_terminal, const std::vector<std::string>& environment)
{
    const fs::path previous = fs::current_path();
    fs::current_path(dir);
    const bool started = child.Start(argv, display, on_terminal, environment);
    fs::current_path(previous);
    return started;
}

// In a window as in a terminal, every signal whose default action ends a process ends the program
// through its exit chain: the module file is removed and the exit code is 128 + the signal.
TEST_F(KelvaneWindow, EverySignalThatEndsAProcessEndsItThroughTheExitChain)
{
    for (int signal_number : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                              SIGXCPU, SIGPIPE}) {
        SCOPED_TRACE(strsignal(signal_number));
        RunDirectory dir;
        ASSERT_FALSE(dir.path.empty());
        ChildProgram kelvane;
        ASSERT_TRUE(StartIn(kelvane, dir.path, {KELVANE_PROGRAM}, server->Name(), false,
                            {"KELVANE_DISPLAY=window", "SDL_AUDIODRIVER=dummy"}));
        ASSERT_NE(FindWindow(x.get(), kelvane.Pid(), 10s), 0u);
        for (int i = 0; i < 100 && !fs::exists(dir.path / "DUZ.MOD"); ++i) std::this_thread::sleep_for(50ms);
        ASSERT_TRUE(fs::exists(dir.path / "DUZ.MOD"));
        kill(kelvane.Pid(), signal_number);
        EXPECT_EQ(kelvane.Wait(10000), 128 + signal_number);
        EXPECT_FALSE(fs::exists(dir.path / "DUZ.MOD"));
    }
}

TEST_F(KelvaneWindow, AnInheritedIgnoreOfHangupsIsKept)
{
    RunDirectory dir;
    ChildProgram kelvane;
    ASSERT_TRUE(StartIn(kelvane, dir.path, {"/bin/sh", "-c", "trap '' HUP; exec \"$0\"", KELVANE_PROGRAM},
                        server->Name(), false, {"KELVANE_DISPLAY=window", "SDL_AUDIODRIVER=dummy"}));
    ASSERT_NE(FindWindow(x.get(), kelvane.Pid(), 10s), 0u);
    kill(kelvane.Pid(), SIGHUP);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(kill(kelvane.Pid(), 0), 0) << "the hangup ended it";
    kill(kelvane.Pid(), SIGTERM);
    EXPECT_EQ(kelvane.Wait(10000), 128 + SIGTERM);
}

// SDL's offscreen driver draws where nobody sees it: it counts as no display, so the program runs in
// the terminal, and asked for a window it ends at once saying why.
TEST_F(KelvaneWindow, TheOffscreenVideoDriverIsNoDisplay)
{
    RunDirectory dir;
    {
        ChildProgram kelvane;
        ASSERT_TRUE(StartIn(kelvane, dir.path, {KELVANE_PROGRAM}, server->Name(), true,
                            {"KELVANE_DISPLAY=window", "SDL_VIDEODRIVER=offscreen"}));
        const std::string said = kelvane.ReadRest(5000);
        EXPECT_EQ(kelvane.Wait(5000), 1);
        EXPECT_NE(said.find("kelvane: KELVANE_DISPLAY=window, but no window can be opened"), std::string::npos)
            << said;
    }
    ChildProgram kelvane;
    ASSERT_TRUE(StartIn(kelvane, dir.path, {KELVANE_PROGRAM}, server->Name(), true,
                        {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=no-such-driver"}));
    // The title screen drawn in the terminal: the terminal writer's synchronized updates, no window.
    const std::string shown = kelvane.ReadRest(4000);
    EXPECT_NE(shown.find("\x1b[?2026h"), std::string::npos) << "no terminal screen: " << shown.substr(0, 400);
    EXPECT_EQ(FindWindow(x.get(), kelvane.Pid(), 0ms), 0u);
    kill(kelvane.Pid(), SIGTERM);
    EXPECT_EQ(kelvane.Wait(10000), 128 + SIGTERM);
}

}  // namespace
