// The window back-end as a user meets it, under a private Xvfb: the picture on the X screen against the
// renderer's, keys typed with xdotool, the frame clock, and the window closed as a window manager does.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/render/TextRenderer.h"
#include "tests/platform/window/KnownScreen.h"
#include "tests/platform/window/XvfbDisplay.h"

namespace {

using namespace std::chrono_literals;

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* At(int x, int y) const { return rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3; }
};

// A window that goes away while it is read is a failed comparison, not the end of the test program.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};

// The window whose _NET_WM_PID is the program's, once it is on the screen.
Window FindWindow(Display* display, pid_t pid, std::chrono::milliseconds timeout)
{
    const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        Window found = 0;
        if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
            for (unsigned i = 0; i < count && found == 0; ++i) {
                Atom type = 0;
                int format = 0;
                unsigned long items = 0, after = 0;
                unsigned char* data = nullptr;
                if (XGetWindowProperty(display, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                                       &after, &data) == Success && data != nullptr) {
                    XWindowAttributes attributes;
                    if (items == 1 && *reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(pid) &&
                        XGetWindowAttributes(display, children[i], &attributes) != 0 &&
                        attributes.map_state == IsViewable)
                        found = children[i];
                    XFree(data);
                }
            }
            if (children != nullptr) XFree(children);
        }
        if (found != 0) return found;
        std::this_thread::sleep_for(50ms);
    }
    return 0;
}

Image Screenshot(Display* display, Window window)
{
    Image image;
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) == 0) return image;
    XImage* x = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                          static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (x == nullptr) return image;
    image.width = attributes.width;
    image.height = attributes.height;
    image.rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
    uint8_t* out = image.rgb.data();
    for (int y = 0; y < image.height; ++y) {
        for (int xx = 0; xx < image.width; ++xx) {
            const unsigned long pixel = XGetPixel(x, xx, y);
            *out++ = static_cast<uint8_t>((pixel & x->red_mask) >> 16);
            *out++ = static_cast<uint8_t>((pixel & x->green_mask) >> 8);
            *out++ = static_cast<uint8_t>(pixel & x->blue_mask);
        }
    }
    XDestroyImage(x);
    return image;
}

// How the window shows a picture: the largest 4:3 area that fits, centred, black around it.
struct Comparison {
    long checked = 0;     // dots of the window whose picture dot and its neighbours share one colour
    long wrong = 0;       // of those, the ones that show another colour
    long wrong_border = 0;  // dots around the 4:3 area that are not black
    long area = 0;
    bool Good() const { return area > 0 && wrong == 0 && wrong_border == 0 && checked > area / 4; }
};

Comparison Compare(const Image& window, const std::vector<uint8_t>& picture)
{
    Comparison result;
    int w = window.width, h = window.width * 3 / 4;
    if (h > window.height) {
        h = window.height;
        w = window.height * 4 / 3;
    }
    const int left = (window.width - w) / 2, top = (window.height - h) / 2;
    result.area = static_cast<long>(w) * h;
    auto source = [&](int x, int y) { return picture.data() + (static_cast<std::size_t>(y) * PictureWidth + x) * 3; };
    for (int y = 0; y < window.height; ++y) {
        for (int x = 0; x < window.width; ++x) {
            const uint8_t* shown = window.At(x, y);
            if (x < left || x >= left + w || y < top || y >= top + h) {
                result.wrong_border += shown[0] != 0 || shown[1] != 0 || shown[2] != 0;
                continue;
            }
            // Where a dot and all its neighbours have one colour, scaling must show exactly that colour;
            // between dots of different colours it may blend them.
            const int sx = static_cast<int>((x - left + 0.5) * PictureWidth / w);
            const int sy = static_cast<int>((y - top + 0.5) * PictureHeight / h);
            const uint8_t* expected = source(sx, sy);
            bool uniform = true;
            for (int dy = -1; dy <= 1 && uniform; ++dy)
                for (int dx = -1; dx <= 1 && uniform; ++dx) {
                    const int nx = std::clamp(sx + dx, 0, PictureWidth - 1), ny = std::clamp(sy + dy, 0, PictureHeight - 1);
                    uniform = std::equal(expected, expected + 3, source(nx, ny));
                }
            if (!uniform) continue;
            ++result.checked;
            for (int k = 0; k < 3; ++k)
                if (std::abs(shown[k] - expected[k]) > 2) {
                    ++result.wrong;
                    break;
                }
        }
    }
    return result;
}

// Waits until the window shows the picture; the last comparison either way.
Comparison WaitForPicture(Display* display, Window window, const std::vector<uint8_t>& picture, int width, int height)
{
    Comparison last;
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < end) {
        const Image image = Screenshot(display, window);
        if (image.width == width && image.height == height) {
            last = Compare(image, picture);
            if (last.Good()) break;
        }
        std::this_thread::sleep_for(100ms);
    }
    return last;
}

// Gives a keysym the keyboard lacks an unused keycode of its own.
bool BindSpareKeycode(Display* display, KeySym keysym)
{
    int min = 0, max = 0, per = 0;
    XDisplayKeycodes(display, &min, &max);
    KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(min), max - min + 1, &per);
    int spare = 0;
    for (int code = max; code >= min && spare == 0; --code) {
        bool empty = true;
        for (int i = 0; i < per; ++i) empty = empty && map[(code - min) * per + i] == NoSymbol;
        if (empty) spare = code;
    }
    XFree(map);
    if (spare == 0) return false;
    KeySym bound[2] = {keysym, keysym};
    XChangeKeyboardMapping(display, spare, 2, bound, 1);
    XSync(display, False);
    return true;
}

void CloseAsAWindowManagerDoes(Display* display, Window window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

std::vector<uint8_t> KnownPicture()
{
    DrawKnownScreen();
    return RenderScreen(0);
}

class WindowEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!XvfbInstalled()) return;
        server = new XvfbDisplay;
        if (!server->Start(1280, 1024, server_error)) {
            delete server;
            server = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        if (!XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_NE(server, nullptr) << server_error;
        XSetErrorHandler(IgnoreXError);
        x.reset(XOpenDisplay(server->Name().c_str()));
        ASSERT_NE(x, nullptr);
    }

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

    int Xdotool(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), "xdotool");
        return RunOnDisplay(arguments, server->Name());
    }

    void ShowAtSizes(const std::vector<std::string>& environment);

    static XvfbDisplay* server;
    static std::string server_error;
    std::unique_ptr<Display, DisplayCloser> x;
};

XvfbDisplay* WindowEndToEnd::server = nullptr;
std::string WindowEndToEnd::server_error;

TEST_F(WindowEndToEnd, ShowsTheRenderersPictureAt4To3AtAnySize)
{
    // Xvfb has only a CPU OpenGL, so the window draws its own pixels; SDL's renderers, which a machine
    // with a GPU uses, are chosen through SDL's own variable.
    for (const char* renderer : {"", "SDL_RENDER_DRIVER=opengl", "SDL_RENDER_DRIVER=software"}) {
        SCOPED_TRACE(*renderer != '\0' ? renderer : "own pixels");
        ShowAtSizes(*renderer != '\0' ? std::vector<std::string>{renderer} : std::vector<std::string>{});
    }
}

void WindowEndToEnd::ShowAtSizes(const std::vector<std::string>& environment)
{
    ChildProgram probe;
    const Window window = StartProbe(probe, {"show"}, false, environment);
    ASSERT_NE(window, 0u);
    const std::vector<uint8_t> picture = KnownPicture();

    XWindowAttributes attributes;
    ASSERT_NE(XGetWindowAttributes(x.get(), window, &attributes), 0);
    EXPECT_EQ(attributes.width * 3, attributes.height * 4) << "the window opens at 4:3";
    struct Size {
        int width, height;
    };
    // As it opened, wider than 4:3 (bars left and right), taller (bars above and below), 2:1 exactly.
    for (const Size size : {Size{attributes.width, attributes.height}, Size{1000, 600}, Size{700, 700}, Size{1280, 640}}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        // At the top left, so that the whole window is on the X screen and can be read back.
        XMoveResizeWindow(x.get(), window, 0, 0, static_cast<unsigned>(size.width), static_cast<unsigned>(size.height));
        XSync(x.get(), False);
        const Comparison c = WaitForPicture(x.get(), window, picture, size.width, size.height);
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
    ASSERT_EQ(Xdotool({"key", "--delay", "20", "a", "shift+a", "ctrl+a", "alt+a", "alt+Return", "F1", "shift+F10",
                       "Up", "ctrl+Home", "Next", "Return", "BackSpace", "shift+Tab", "alt+3"}),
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
    ASSERT_TRUE(WaitForPicture(x.get(), window, KnownPicture(), attributes.width, attributes.height).Good());
    CloseAsAWindowManagerDoes(x.get(), window);
    const std::string rest = probe.ReadRest(10000);
    EXPECT_EQ(probe.Wait(10000), 0);
    EXPECT_NE(rest.find("\x1b[0;97;44m Kelvane window test "), std::string::npos) << rest;
    EXPECT_NE(rest.find("exit chain ran"), std::string::npos) << rest;
    EXPECT_EQ(FindWindow(x.get(), probe.Pid(), 0ms), 0u);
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
    EXPECT_EQ(frames, 140u);
    // Frames on absolute deadlines cannot come faster than the clock; how much slower a loaded machine
    // makes them is for the measuring tool, not for a test.
    EXPECT_GE(elapsed_us, static_cast<long long>(139 * 1e6 / 70.086));
    EXPECT_EQ(probe.ReadLine(5000), "exit chain ran");
    EXPECT_EQ(probe.ReadRest(5000), "");
    EXPECT_EQ(probe.Wait(10000), 0);
}

}  // namespace
