// The real kelvane program in a window under Xvfb: started in a temporary directory, driven with keys
// from xdotool, its window compared with the renderer's picture of the screen the same session gives on
// the headless back-end, and closed as a window manager closes it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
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
#include "tests/platform/window/XvfbTest.h"
#include "tools/xvfb/XvfbDisplay.h"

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
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_ICON", False), 0, 1 << 20, False, XA_CARDINAL,
                           &type, &format, &count, &left, &data) == Success &&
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
bool StartIn(ChildProgram& child, const fs::path& dir, const std::vector<std::string>& argv, const std::string& display,
             bool on_terminal, const std::vector<std::string>& environment)
{
    const fs::path previous = fs::current_path();
    fs::current_path(dir);
    const bool started = child.Start(argv, display, on_terminal, environment);
    fs::current_path(previous);
    return started;
}

// Two pieces whose records ask for iCE colours and 8-dot letters, one of them with square dots, viewed
// one after the other; the browser between and after them is mode 3 again.
struct ViewedPieces {
    std::vector<std::vector<uint8_t>> browser_first, square, browser_between, ice, browser_after;
    std::string square_registers, ice_registers, registers_between, registers_after;
    PictureShape square_shape, ice_shape;
    double ice_differs = 0;  // of the iCE piece's dots, the share that blinking would draw otherwise
};

void FillPieces(const fs::path& dir)
{
    for (const char* name : {"ONELINER.ANS", "retrotxt.ans"}) {
        fs::copy_file(fs::path(KELVANE_TEST_DATA) / name, dir / name);
        fs::permissions(dir / name, fs::perms::owner_read | fs::perms::owner_write);
    }
}

ViewedPieces HeadlessViews()
{
    ViewedPieces seen;
    TempDir dir;
    FillPieces(dir.Path());
    headless::Install();
    SetProgramPathForTests(KELVANE_PROGRAM);
    auto take = [](std::vector<std::vector<uint8_t>>& pictures, std::string& registers, PictureShape* shape) {
        pictures = Pictures();
        registers = headless::DumpDisplayRegisters();
        if (shape != nullptr) *shape = PictureShapeOf(Vga);
    };
    // retrotxt.ans is taller than a screen, so the viewer runs its frame loop and reads no scripted key:
    // the look at the view and its Esc come on frames, a few after "v". ONELINER.ANS fits one screen: it
    // is shown still, and the look comes when the viewer waits for its Esc.
    bool viewing = false;
    uint64_t frames = 0;
    headless::OnFrame([&](uint64_t frame) {
        if (!viewing || ++frames < 5) return;
        take(seen.ice, seen.ice_registers, &seen.ice_shape);
        // The same text memory as blinking would show it, in its dark phase.
        VgaState blinking = Vga;
        blinking.attribute.mode_control |= BlinkEnableBit;
        std::vector<uint8_t> dark(PictureBytes);
        RenderPicture(AllTextMemory(), blinking, CharacterBlinkFrames / 2, dark.data());
        long differ = 0;
        const std::vector<uint8_t>& shown = seen.ice.front();
        for (std::size_t i = 0; i < shown.size(); i += 3) differ += !std::equal(&shown[i], &shown[i] + 3, &dark[i]);
        seen.ice_differs = static_cast<double>(differ) / (static_cast<double>(shown.size()) / 3);
        viewing = false;
        frames = 0;
        headless::KeyAtFrame(frame + 1, KeyForChar(27));
    });
    std::string unused;
    headless::QueueKey(KeyForChar(' '));
    headless::QueueCheck([&] { take(seen.browser_first, unused, nullptr); });
    headless::QueueKey(ExtendedKey(scan::Down));
    headless::QueueKey(KeyForChar('v'));
    headless::QueueCheck([&] { take(seen.square, seen.square_registers, &seen.square_shape); });
    headless::QueueKey(KeyForChar(27));
    headless::QueueCheck([&] { take(seen.browser_between, seen.registers_between, nullptr); });
    headless::QueueKey(ExtendedKey(scan::Down));
    headless::QueueCheck([&] { viewing = true; });
    headless::QueueKey(KeyForChar('v'));
    headless::QueueCheck([&] { take(seen.browser_after, seen.registers_after, nullptr); });
    headless::QueueKey(KeyForChar(27));
    try {
        KelvaneMain();
    } catch (const headless::ProgramEnded&) {
    }
    headless::OnFrame(nullptr);
    SetProgramPathForTests("");
    return seen;
}

TEST_F(KelvaneWindow, ViewsEachPieceAsItsRecordAsksAndTheBrowserAsBefore)
{
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    const ViewedPieces seen = HeadlessViews();
    ASSERT_FALSE(seen.square.empty());
    ASSERT_FALSE(seen.ice.empty());
    ASSERT_FALSE(seen.browser_after.empty());
    EXPECT_EQ(seen.square_registers, "AC10=04 SEQ01=01 MISC=63 MONITOR=square");
    EXPECT_EQ(seen.ice_registers, "AC10=04 SEQ01=01 MISC=63 MONITOR=4:3");
    EXPECT_EQ(seen.registers_between, "AC10=0C SEQ01=00 MISC=67 MONITOR=4:3");
    EXPECT_EQ(seen.registers_after, "AC10=0C SEQ01=00 MISC=67 MONITOR=4:3");
    EXPECT_EQ(seen.square_shape, (PictureShape{640, true}));
    EXPECT_EQ(seen.ice_shape, (PictureShape{640, false}));
    EXPECT_GT(seen.ice_differs, 0.005) << "the piece shows no bright background";
    std::printf("iCE colours change %.2f %% of the piece's first screen\n", 100 * seen.ice_differs);

    RunDirectory dir;
    FillPieces(dir.path);
    ChildProgram kelvane;
    ASSERT_TRUE(StartIn(kelvane, dir.path, {KELVANE_PROGRAM}, server->Name(), false,
                        {"KELVANE_DISPLAY=window", "SDL_AUDIODRIVER=no-such-driver"}));
    const Window window = FindWindow(x.get(), kelvane.Pid(), 10s);
    ASSERT_NE(window, 0u);
    XWindowAttributes attributes;
    ASSERT_NE(XGetWindowAttributes(x.get(), window, &attributes), 0);
    ASSERT_EQ(Xdotool({"windowfocus", "--sync", std::to_string(window)}), 0);
    const int w = attributes.width, h = attributes.height;

    // Each key once the screen it is meant for is up: the browser flushes what was typed before it.
    ASSERT_EQ(Xdotool({"key", "space"}), 0);
    Comparison shown = WaitForPicture(x.get(), window, seen.browser_first, w, h, 15s);
    ASSERT_TRUE(shown.Good()) << "the browser: wrong " << shown.wrong << " of " << shown.checked;
    ASSERT_EQ(Xdotool({"key", "--delay", "200", "Down", "v"}), 0);
    shown = WaitForPicture(x.get(), window, seen.square, w, h, 15s, seen.square_shape);
    EXPECT_TRUE(shown.Good()) << "the square piece: wrong " << shown.wrong << " of " << shown.checked << ", border "
                              << shown.wrong_border;
    // 640 x 400 with square dots: an 8:5 area.
    const PictureArea square = PictureAreaIn(w, h, seen.square_shape);
    EXPECT_LE(std::abs(square.width * 5 - square.height * 8), 8);
    EXPECT_EQ(shown.area, static_cast<long>(square.width) * square.height);

    ASSERT_EQ(Xdotool({"key", "Escape"}), 0);
    shown = WaitForPicture(x.get(), window, seen.browser_between, w, h, 15s);
    EXPECT_TRUE(shown.Good()) << "the browser between the views: wrong " << shown.wrong << " of " << shown.checked;
    ASSERT_EQ(Xdotool({"key", "--delay", "200", "Down", "v"}), 0);
    shown = WaitForPicture(x.get(), window, seen.ice, w, h, 15s, seen.ice_shape);
    EXPECT_TRUE(shown.Good()) << "the iCE piece: wrong " << shown.wrong << " of " << shown.checked << ", border "
                              << shown.wrong_border;

    ASSERT_EQ(Xdotool({"key", "Escape"}), 0);
    shown = WaitForPicture(x.get(), window, seen.browser_after, w, h, 15s);
    EXPECT_TRUE(shown.Good()) << "the browser after the views: wrong " << shown.wrong << " of " << shown.checked;

    CloseAsAWindowManagerDoes(x.get(), window);
    EXPECT_EQ(kelvane.Wait(10000), 0);
}

// In a window as in a terminal, a signal that ends a process ends the program through its exit chain:
// the module file is removed and the exit code is 128 + the signal. (That every such signal does, the
// signal setup's own table says.)
TEST_F(KelvaneWindow, AnEndSignalEndsItThroughTheExitChain)
{
    RunDirectory dir;
    ASSERT_FALSE(dir.path.empty());
    ChildProgram kelvane;
    ASSERT_TRUE(StartIn(kelvane, dir.path, {KELVANE_PROGRAM}, server->Name(), false,
                        {"KELVANE_DISPLAY=window", "SDL_AUDIODRIVER=dummy"}));
    ASSERT_NE(FindWindow(x.get(), kelvane.Pid(), 10s), 0u);
    for (int i = 0; i < 100 && !fs::exists(dir.path / "DUZ.MOD"); ++i) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(fs::exists(dir.path / "DUZ.MOD"));
    kill(kelvane.Pid(), SIGHUP);
    EXPECT_EQ(kelvane.Wait(10000), 128 + SIGHUP);
    EXPECT_FALSE(fs::exists(dir.path / "DUZ.MOD"));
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
        EXPECT_NE(said.find("kelvane: KELVANE_DISPLAY=window, but no window can be opened"), std::string::npos) << said;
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

// Every file of a directory and its bytes.
std::map<std::string, std::string> FilesIn(const fs::path& dir)
{
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        files[entry.path().filename().string()] =
            entry.is_directory() ? "(directory)" : std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

// Still running: neither ended nor reaped (a zombie would pass kill(pid, 0)).
bool StillRunning(pid_t pid)
{
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

// A run with music (the dummy output mixes on SDL's audio thread) in a directory of its own, with its
// window found, the module file there, and the directory's files as they were before the run. Without
// music (no card), the browser lists what the headless runs list.
struct MusicRun {
    RunDirectory dir;
    ChildProgram kelvane;
    Window window = 0;
    std::map<std::string, std::string> before;

    bool Start(Display* x, const std::string& display, std::vector<std::string> environment = {}, bool music = true)
    {
        FillDirectory(dir.path);
        before = FilesIn(dir.path);
        environment.push_back(music ? "SDL_AUDIODRIVER=dummy" : "SDL_AUDIODRIVER=no-such-driver");
        if (!StartIn(kelvane, dir.path, {KELVANE_PROGRAM}, display, false, environment)) return false;
        window = FindWindow(x, kelvane.Pid(), 10s);
        for (int i = 0; music && i < 100 && !fs::exists(dir.path / "DUZ.MOD"); ++i) std::this_thread::sleep_for(50ms);
        return window != 0 && fs::exists(dir.path / "DUZ.MOD") == music;
    }
    // After the end: the module file is gone and every other file is as it was.
    void ExpectNothingLeftOrChanged()
    {
        EXPECT_FALSE(fs::exists(dir.path / "DUZ.MOD"));
        EXPECT_EQ(FilesIn(dir.path), before);
    }
};

// A window destroyed by another client (a tool, a window manager) or whose connection the server cut
// ends the program through its exit chain while the music plays: the audio stopped before anything is
// freed under it, the module file removed. Destroyed, it ends as when closed; cut off, as after a hangup.
TEST_F(KelvaneWindow, AWindowDestroyedOrCutOffFromOutsideEndsThroughTheExitChain)
{
    struct Case {
        const char* what;
        void (*act)(Display*, Window);
        int exit_code;
    };
    const Case cases[] = {
        {"destroyed", [](Display* d, Window w) { XDestroyWindow(d, w); }, 0},
        {"its client killed", [](Display* d, Window w) { XKillClient(d, w); }, 128 + SIGHUP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MusicRun run;
        ASSERT_TRUE(run.Start(x.get(), server->Name(), {"KELVANE_DISPLAY=window"}));
        // On the title screen and in the browser alike.
        ASSERT_EQ(Xdotool({"windowfocus", "--sync", std::to_string(run.window)}), 0);
        ASSERT_EQ(Xdotool({"key", "space"}), 0);
        std::this_thread::sleep_for(1500ms);
        c.act(x.get(), run.window);
        XSync(x.get(), False);
        EXPECT_EQ(run.kelvane.Wait(10000), c.exit_code);
        run.ExpectNothingLeftOrChanged();
    }
}

// Pictures of the screen at every phase of both blinks: the cursor blinks on the exit screen.
std::vector<std::vector<uint8_t>> AllBlinkPhases()
{
    std::vector<std::vector<uint8_t>> pictures;
    for (uint64_t frame : {uint64_t{0}, CursorBlinkFrames / 2, CharacterBlinkFrames / 2,
                           CharacterBlinkFrames / 2 + CursorBlinkFrames / 2})
        pictures.push_back(RenderScreen(frame));
    return pictures;
}

// The exit screen as the program leaves it on the headless back-end.
std::vector<std::vector<uint8_t>> HeadlessExitScreen()
{
    TempDir dir;
    FillDirectory(dir.Path());
    headless::Install();
    SetProgramPathForTests(KELVANE_PROGRAM);
    headless::QueueKey(KeyForChar(' '));
    headless::QueueKey(KeyForChar(27));
    try {
        KelvaneMain();
    } catch (const headless::ProgramEnded&) {
    }
    SetProgramPathForTests("");
    return AllBlinkPhases();
}

// Esc in the browser: the exit screen fades in and stays in the window, finished, until a key, a close,
// a signal or the window's loss ends the program, or a few seconds pass. The music has stopped and the
// module file is gone by then.
TEST_F(KelvaneWindow, TheFinishedExitScreenStaysUntilDismissed)
{
    // The browser as the program draws it with a sound card, as in the runs below.
    std::vector<std::vector<uint8_t>> browser, unused;
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    HeadlessPictures(browser, unused);
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    const std::vector<std::vector<uint8_t>> exit_screen = HeadlessExitScreen();
    struct Case {
        const char* what;
        // Dismisses the held screen (nullptr: nothing does); the test then waits for the end.
        void (*act)(const std::string& display, Display* x, Window window, pid_t pid);
        int exit_code;
    };
    const Case cases[] = {
        {"a key",
         [](const std::string& on, Display*, Window, pid_t) {
             RunOnDisplay({"xdotool", "key", "a"}, on);
         },
         0},
        {"the close button", [](const std::string&, Display* d, Window w, pid_t) { CloseAsAWindowManagerDoes(d, w); },
         0},
        {"the window destroyed", [](const std::string&, Display* d, Window w, pid_t) { XDestroyWindow(d, w); }, 0},
        {"a signal", [](const std::string&, Display*, Window, pid_t pid) { kill(pid, SIGTERM); }, 128 + SIGTERM},
        {"nothing", nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MusicRun run;
        ASSERT_TRUE(run.Start(x.get(), server->Name(), {"KELVANE_DISPLAY=window"}));
        XWindowAttributes attributes;
        ASSERT_NE(XGetWindowAttributes(x.get(), run.window, &attributes), 0);
        ASSERT_EQ(Xdotool({"windowfocus", "--sync", std::to_string(run.window)}), 0);
        ASSERT_EQ(Xdotool({"key", "space"}), 0);
        // The title's fades in and out and the browser's fade in: the browser empties the keyboard buffer
        // before it reads a command, so Esc goes once it is shown.
        const Comparison browsing =
            WaitForPicture(x.get(), run.window, browser, attributes.width, attributes.height, 15s);
        ASSERT_TRUE(browsing.Good()) << "the browser: wrong " << browsing.wrong << " of " << browsing.checked;
        ASSERT_EQ(Xdotool({"key", "Escape"}), 0);
        // The hold's 5 s start once the exit screen has faded in, so they end 5 s after Esc at the
        // earliest: what is asked of the held screen is asked before then (by 4 s). A loaded machine
        // may take longer than that to see the screen; then only the end on its own is left to check.
        const auto escaped = std::chrono::steady_clock::now();
        const Comparison shown =
            WaitForPicture(x.get(), run.window, exit_screen, attributes.width, attributes.height, 10s);
        ASSERT_TRUE(shown.Good()) << "the exit screen: wrong " << shown.wrong << " of " << shown.checked;
        // Finished, the exit screen no longer needs the module file.
        EXPECT_FALSE(fs::exists(run.dir.path / "DUZ.MOD"));
        const bool in_hold = std::chrono::steady_clock::now() - escaped < 3s;
        if (!in_hold) {
            std::printf("the exit screen showed late on this machine: the held screen is not checked\n");
            EXPECT_EQ(run.kelvane.Wait(10000), 0);
            run.ExpectNothingLeftOrChanged();
            continue;
        }
        if (c.act == nullptr) {
            std::this_thread::sleep_until(escaped + 4s);
            EXPECT_TRUE(StillRunning(run.kelvane.Pid())) << "the exit screen went before its time";
            EXPECT_EQ(run.kelvane.Wait(10000), c.exit_code);
        } else {
            // The program still ends its run after the picture shows (the music, the module file);
            // the hold begins a moment later.
            std::this_thread::sleep_for(1s);
            ASSERT_TRUE(StillRunning(run.kelvane.Pid())) << "the window closed with the exit screen";
            const auto asked = std::chrono::steady_clock::now();
            c.act(server->Name(), x.get(), run.window, run.kelvane.Pid());
            XSync(x.get(), False);
            EXPECT_EQ(run.kelvane.Wait(10000), c.exit_code);
            // Well before the screen's own time was up.
            EXPECT_LT(std::chrono::steady_clock::now() - asked, 3s);
        }
        run.ExpectNothingLeftOrChanged();
    }
}

// A display of 16-bit pixels (a VNC server at -depth 16) shows the window, left to choose as when asked,
// in its own colours rounded; one of 8 bits with a colour table gives no window, so the program runs in
// its terminal, or, asked for a window, says why and ends with 1.
class KelvaneOnShallowDisplays : public ::testing::Test {};

TEST_F(KelvaneOnShallowDisplays, SixteenBitsShowTheWindowEightBitsTheTerminal)
{
    if (!XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    std::vector<std::vector<uint8_t>> first, third;
    HeadlessPictures(first, third);
    {
        XvfbDisplay server;
        std::string error;
        ASSERT_TRUE(server.Start(1280, 1024, error, 16)) << error;
        XSetErrorHandler(IgnoreXError);
        std::unique_ptr<Display, DisplayCloser> x(XOpenDisplay(server.Name().c_str()));
        ASSERT_NE(x, nullptr);
        for (const char* choice : {"", "window"}) {
            SCOPED_TRACE(std::string("KELVANE_DISPLAY=") + choice);
            MusicRun run;
            std::vector<std::string> environment;
            if (*choice != '\0') environment.push_back(std::string("KELVANE_DISPLAY=") + choice);
            ASSERT_TRUE(run.Start(x.get(), server.Name(), environment, false));
            XWindowAttributes attributes;
            ASSERT_NE(XGetWindowAttributes(x.get(), run.window, &attributes), 0);
            EXPECT_EQ(attributes.depth, 16);
            ASSERT_EQ(RunOnDisplay({"xdotool", "windowfocus", "--sync", std::to_string(run.window)}, server.Name()), 0);
            ASSERT_EQ(RunOnDisplay({"xdotool", "key", "space"}, server.Name()), 0);
            // 5 and 6 bits a colour: within 255 / 31 of the picture.
            const Comparison shown =
                WaitForPicture(x.get(), run.window, first, attributes.width, attributes.height, 15s, {}, 9);
            EXPECT_TRUE(shown.Good()) << "the browser: wrong " << shown.wrong << " of " << shown.checked;
            CloseAsAWindowManagerDoes(x.get(), run.window);
            EXPECT_EQ(run.kelvane.Wait(10000), 0);
            run.ExpectNothingLeftOrChanged();
        }
    }
    XvfbDisplay server;
    std::string error;
    ASSERT_TRUE(server.Start(1280, 1024, error, 8)) << error;
    RunDirectory dir;
    {
        ChildProgram kelvane;
        ASSERT_TRUE(StartIn(kelvane, dir.path, {KELVANE_PROGRAM}, server.Name(), true,
                            {"KELVANE_DISPLAY=window", "SDL_AUDIODRIVER=no-such-driver"}));
        const std::string said = kelvane.ReadRest(5000);
        EXPECT_EQ(kelvane.Wait(5000), 1);
        EXPECT_NE(said.find("The window does not open: the display's pixels are"), std::string::npos) << said;
    }
    ChildProgram kelvane;
    ASSERT_TRUE(StartIn(kelvane, dir.path, {KELVANE_PROGRAM}, server.Name(), true, {"SDL_AUDIODRIVER=dummy"}));
    const std::string shown = kelvane.ReadRest(4000);
    EXPECT_NE(shown.find("\x1b[?2026h"), std::string::npos) << "no terminal screen: " << shown.substr(0, 400);
    EXPECT_TRUE(fs::exists(dir.path / "DUZ.MOD"));
    kill(kelvane.Pid(), SIGTERM);
    EXPECT_EQ(kelvane.Wait(10000), 128 + SIGTERM);
    EXPECT_FALSE(fs::exists(dir.path / "DUZ.MOD"));
}

}  // namespace
