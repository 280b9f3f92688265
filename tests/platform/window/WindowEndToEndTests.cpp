// The window back-end as a user meets it, under a private Xvfb: the picture on the X screen against the
// renderer's, keys typed with xdotool, the frame clock, and the window closed as a window manager does.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/render/TextRenderer.h"
#include "tests/platform/window/KnownScreen.h"
#include "tests/platform/window/XWindow.h"
#include "tests/platform/window/XvfbTest.h"
#include "tools/xvfb/XvfbDisplay.h"

namespace {

using namespace std::chrono_literals;

// The known screen, or with a view the known view.
std::vector<uint8_t> KnownPicture(const KnownView* view = nullptr)
{
    if (view != nullptr)
        DrawKnownView(*view);
    else
        DrawKnownScreen();
    return RenderScreen(0);
}

class WindowEndToEnd : public XvfbTest {
protected:
    // Starts the probe and waits for its window.
    Window StartProbe(ChildProgram& probe, const std::vector<std::string>& arguments, bool on_terminal,
                      const std::vector<std::string>& environment = {})
    {
        std::vector<std::string> argv = {WINDOW_PROBE};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        if (!probe.Start(argv, server->Name(), on_terminal, environment)) return 0;
        if (probe.ReadLine(10000) != "ready") return 0;
        return FindWindow(x.get(), probe.Pid(), 10s);
    }

    void ShowAtSizes(const std::vector<std::string>& environment, const KnownView* view = nullptr);
};

TEST_F(WindowEndToEnd, ShowsTheRenderersPictureAt4To3AtAnySize)
{
    // Xvfb has only a CPU OpenGL, so the window draws its own pixels; SDL's renderers, which a machine
    // with a GPU uses, are chosen through SDL's own variable.
    for (const char* renderer : {"", "SDL_RENDER_DRIVER=opengl", "SDL_RENDER_DRIVER=software"}) {
        SCOPED_TRACE(*renderer != '\0' ? renderer : "own pixels");
        ShowAtSizes(*renderer != '\0' ? std::vector<std::string>{renderer} : std::vector<std::string>{});
    }
    // The window's own pixels keep a wide canvas as whole lines and pan over them, at sizes whose
    // columns repeat every dot or two (as it opens, 1080 across) and at sizes where they do not (drawn
    // row by row): 132 and 160 columns at pans of whole cells and of dots, to the line's last cell and
    // the cell after it, and each character height in each letter width.
    const std::vector<KnownView> views = {
        {160, 9, 16, 400, 37, 0},
        {160, 9, 16, 400, 37, 365},
        {160, 9, 16, 400, 21, 9 * 80},
        {160, 9, 16, 400, 3, 9 * 80 - 1},
        {132, 9, 16, 400, 50, 9 * 52 + 4},
        {132, 8, 16, 400, 9, 8 * 30 + 5},
        {80, 9, 8, 400, 13, 0},
        {160, 9, 8, 400, 13, 100},
        {80, 8, 14, 350, 20, 0},
        {132, 9, 14, 350, 33, 9 * 47 + 2},
        {80, 9, 8, 350, 5, 0},
        {160, 8, 8, 350, 71, 8 * 79 + 7},
    };
    for (const KnownView& view : views) {
        SCOPED_TRACE(NameOf(view));
        ShowAtSizes({}, &view);
    }
}

void WindowEndToEnd::ShowAtSizes(const std::vector<std::string>& environment, const KnownView* view)
{
    ChildProgram probe;
    const Window window = StartProbe(
        probe, view != nullptr ? std::vector<std::string>{"show", NameOf(*view)} : std::vector<std::string>{"show"},
        false, environment);
    ASSERT_NE(window, 0u);
    const std::vector<uint8_t> picture = KnownPicture(view);
    const PictureShape shape = PictureShapeOf(Vga);

    XWindowAttributes attributes;
    ASSERT_NE(XGetWindowAttributes(x.get(), window, &attributes), 0);
    EXPECT_EQ(attributes.width * 3, attributes.height * 4) << "the window opens at 4:3";
    struct Size {
        int width, height;
    };
    // As it opened, wider than 4:3 (bars left and right), taller (bars above and below), 2:1 exactly.
    for (const Size size :
         {Size{attributes.width, attributes.height}, Size{1000, 600}, Size{700, 700}, Size{1280, 640}}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        // At the top left, so that the whole window is on the X screen and can be read back.
        XMoveResizeWindow(x.get(), window, 0, 0, static_cast<unsigned>(size.width), static_cast<unsigned>(size.height));
        XSync(x.get(), False);
        const Comparison c = WaitForPicture(x.get(), window, {picture}, size.width, size.height, 10s, shape);
        EXPECT_TRUE(c.Good()) << "checked " << c.checked << " of " << c.area << ", wrong " << c.wrong
                              << ", border not black " << c.wrong_border;
    }
    CloseAsAWindowManagerDoes(x.get(), window);
    EXPECT_EQ(probe.Wait(10000), 0);
}

TEST_F(WindowEndToEnd, KeysTypedIntoTheWindowReachTheProgram)
{
    // e acute typed as text arrives in CP437 as 82h. The keyboard gets the key before the program starts,
    // as a user's layout would have it: a binding made while the window runs may not be seen in time.
    ASSERT_TRUE(BindSpareKeycode(x.get(), XK_eacute));
    ChildProgram probe;
    const Window window = StartProbe(probe, {"show"}, false);
    ASSERT_NE(window, 0u);
    ASSERT_EQ(Xdotool({"windowfocus", "--sync", std::to_string(window)}), 0);
    // Alt+Enter is the window's own (full screen) and never reaches the program.
    ASSERT_EQ(Xdotool({"key", "--delay", "20", "a", "shift+a", "ctrl+a", "alt+a", "alt+Return", "F1", "shift+F10", "Up",
                       "ctrl+Home", "Next", "Return", "BackSpace", "shift+Tab", "alt+3"}),
              0);
    ASSERT_EQ(Xdotool({"key", "eacute"}), 0);
    const std::vector<std::string> expected = {
        "key 61 1E", "key 41 1E", "key 01 1E", "key 00 1E", "key 00 3B", "key 00 5D", "key 00 48",
        "key 00 77", "key 00 51", "key 0D 1C", "key 08 0E", "key 00 0F", "key 00 7A", "key 82 00",
    };
    for (const std::string& line : expected) EXPECT_EQ(probe.ReadLine(5000), line);

    // Held down, a key repeats as the keyboard's typematic does: one BIOS key each time.
    ASSERT_EQ(Xdotool({"keydown", "z", "sleep", "1.2", "keyup", "z", "key", "Escape"}), 0);
    int repeats = 0;
    std::optional<std::string> line;
    while ((line = probe.ReadLine(5000)) && *line == "key 7A 2C") ++repeats;
    EXPECT_GE(repeats, 2);
    EXPECT_EQ(line, "key 1B 01");
    EXPECT_EQ(probe.ReadLine(5000), "exit chain ran");
    EXPECT_EQ(probe.Wait(10000), 0);
}

TEST_F(WindowEndToEnd, ClosingTheWindowEndsTheProgramThroughItsExitChain)
{
    // Started from a terminal: what the screen showed stays in the terminal, in colour.
    ChildProgram probe;
    const Window window = StartProbe(probe, {"show"}, true);
    ASSERT_NE(window, 0u);
    XWindowAttributes attributes;
    ASSERT_NE(XGetWindowAttributes(x.get(), window, &attributes), 0);
    ASSERT_TRUE(WaitForPicture(x.get(), window, {KnownPicture()}, attributes.width, attributes.height).Good());
    CloseAsAWindowManagerDoes(x.get(), window);
    const std::string rest = probe.ReadRest(10000);
    EXPECT_EQ(probe.Wait(10000), 0);
    EXPECT_NE(rest.find("\x1b[0;97;44m Kelvane window test "), std::string::npos) << rest;
    EXPECT_NE(rest.find("exit chain ran"), std::string::npos) << rest;
    EXPECT_EQ(FindWindow(x.get(), probe.Pid(), 0ms), 0u);
}

// Every end signal alike (the signal setup's table); a hangup comes with a lost display below.
TEST_F(WindowEndToEnd, ASignalEndsTheProgramThroughItsExitChain)
{
    ChildProgram probe;
    ASSERT_NE(StartProbe(probe, {"show"}, false), 0u);
    kill(probe.Pid(), SIGTERM);
    EXPECT_EQ(probe.ReadLine(5000), "exit chain ran");
    EXPECT_EQ(probe.Wait(10000), 128 + SIGTERM);
}

TEST_F(WindowEndToEnd, LosingTheDisplayEndsTheProgramThroughItsExitChain)
{
    // A server of its own, which goes away under the program as at the end of a desktop session.
    ChildProgram probe;
    {
        XvfbDisplay own;
        std::string error;
        ASSERT_TRUE(own.Start(800, 600, error)) << error;
        ASSERT_TRUE(probe.Start({WINDOW_PROBE, "show"}, own.Name(), false));
        ASSERT_EQ(probe.ReadLine(10000), "ready");
    }
    EXPECT_EQ(probe.ReadLine(5000), "exit chain ran");
    EXPECT_EQ(probe.Wait(10000), 128 + SIGHUP);
}

TEST_F(WindowEndToEnd, FrameClockRunsAtTheVgaRate)
{
    // Standard output on a pipe: nothing but the program's own lines, no copy of the screen.
    ChildProgram probe;
    ASSERT_NE(StartProbe(probe, {"frames", "140"}, false), 0u);
    const std::optional<std::string> report = probe.ReadLine(10000);
    ASSERT_TRUE(report.has_value());
    unsigned long long frames = 0;
    long long elapsed_us = 0;
    ASSERT_EQ(std::sscanf(report->c_str(), "frames %llu elapsed %lld", &frames, &elapsed_us), 2) << *report;
    // Every wait begins a frame of its own, and the frame numbers are the clock's: a wait that a loaded
    // machine wakes more than a frame late skips to the frame it is in, as a program that missed the
    // retrace would, so the count may pass 140 but never the frames the elapsed time holds (one more for
    // the moment between the clock's origin and the probe's first look).
    EXPECT_GE(frames, 140u);
    EXPECT_LE(static_cast<double>(frames), static_cast<double>(elapsed_us) * 70.086 / 1e6 + 2);
    // Frames on absolute deadlines cannot come faster than the clock; how much slower a loaded machine
    // makes them is for the measuring tool, not for a test.
    EXPECT_GE(elapsed_us, static_cast<long long>(139 * 1e6 / 70.086));
    EXPECT_EQ(probe.ReadLine(5000), "exit chain ran");
    EXPECT_EQ(probe.ReadRest(5000), "");
    EXPECT_EQ(probe.Wait(10000), 0);
}

}  // namespace
