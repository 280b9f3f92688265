// The real kelvane program in terminals that show pictures, under a private Xvfb: kitty (its graphics
// protocol, found by asking it), xterm as a VT340 and mlterm (sixel, found by their device attributes). What the
// terminal shows is compared with the renderer's picture of the same screens from a headless run: for
// kitty after its own scaling, for sixel dot by dot through the palette. kitty's record of the bytes it
// received tells what a glide costs a frame.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/KeyCodes.h"
#include "platform/Video.h"
#include "platform/headless/Headless.h"
#include "platform/render/Png.h"
#include "platform/render/TextRenderer.h"
#include "platform/terminal/TerminalGraphics.h"
#include "shell/Kelvane.h"
#include "shell/ResourceTrailer.h"
#include "tests/TempDir.h"
#include "tests/platform/window/XWindow.h"
#include "tests/platform/window/XvfbTest.h"
#include "tools/xvfb/XvfbDisplay.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int Columns = 100, Rows = 30;  // the terminals' size in cells

// A directory of its own for one run, removed at the end.
struct RunDir {
    fs::path path;
    RunDir()
    {
        char pattern[] = "/tmp/kelvane-graphics-XXXXXX";
        path = mkdtemp(pattern) != nullptr ? fs::path(pattern) : fs::path();
    }
    ~RunDir()
    {
        if (!path.empty()) fs::remove_all(path);
    }
};

bool Installed(const char* program)
{
    const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

void FillDirectory(const fs::path& dir)
{
    for (const char* name : {"ONELINER.ANS", "n-silove.ans"}) {
        fs::copy_file(fs::path(KELVANE_TEST_DATA) / name, dir / name);
        fs::permissions(dir / name, fs::perms::owner_read | fs::perms::owner_write);
    }
}

// The program on the headless back-end over a directory FillDirectory made, with the keys and checks
// queue() puts in its way.
void RunHeadless(const std::function<void()>& queue)
{
    TempDir dir;
    FillDirectory(dir.Path());
    headless::Install();
    SetProgramPathForTests(KELVANE_PROGRAM);
    queue();
    try {
        KelvaneMain();
    } catch (const headless::ProgramEnded&) {
    }
    SetProgramPathForTests("");
}

// The browser on its first entry and the viewer on the one-screen piece, as the headless back-end
// draws them without a sound card (the browser lists "..", ONELINER.ANS, n-silove.ans).
struct Expected {
    std::vector<uint8_t> browser, viewer, browser_after;  // browser_after: back from the viewer
    PictureShape viewer_shape;                            // as the piece's record asks
};
Expected HeadlessPictures()
{
    Expected seen;
    RunHeadless([&] {
        headless::QueueKey(KeyForChar(' '));
        headless::QueueCheck([&] { seen.browser = RenderScreen(0); });
        headless::QueueKey(ExtendedKey(scan::Down));
        headless::QueueKey(KeyForChar('v'));
        headless::QueueCheck([&] {
            seen.viewer = RenderScreen(0);
            seen.viewer_shape = PictureShapeOf(Vga);
        });
        headless::QueueKey(KeyForChar(27));
        headless::QueueCheck([&] { seen.browser_after = RenderScreen(0); });
        headless::QueueKey(KeyForChar(27));
    });
    return seen;
}

// The form on ONELINER.ANS (Enter on it in the browser) at both of the cursor's blink phases, and after a
// letter is typed into the Author field.
struct FormPictures {
    std::vector<uint8_t> lit, dark, typed_lit, typed_dark;
};
FormPictures HeadlessForm()
{
    FormPictures seen;
    RunHeadless([&] {
        headless::QueueKey(KeyForChar(' '));
        headless::QueueKey(ExtendedKey(scan::Down));
        headless::QueueKey(KeyForChar(13));
        headless::QueueCheck([&] {
            seen.lit = RenderScreen(0);
            seen.dark = RenderScreen(CursorBlinkFrames / 2);
        });
        headless::QueueKey(KeyForChar('K'));
        headless::QueueCheck([&] {
            seen.typed_lit = RenderScreen(0);
            seen.typed_dark = RenderScreen(CursorBlinkFrames / 2);
        });
        for (int k = 0; k < 4; ++k) headless::QueueKey(KeyForChar(27));
    });
    return seen;
}

struct Match {
    long checked = 0, wrong = 0;
};

// The box at the window's top left against picture (picture_width x 400): sampled at each dot's centre, where the
// picture's dot and its neighbours share a colour (any scaling shows that colour there) when
// uniform_only, else every dot at the dot it falls on, as the program scales for sixel.
Match CompareBox(const Image& shot, int box_width, int box_height, const std::vector<uint8_t>& picture,
                 bool uniform_only, int tolerance)
{
    const int picture_width = static_cast<int>(picture.size() / 3 / PictureHeight);
    Match match;
    if (shot.width < box_width || shot.height < box_height) return {0, 1};
    const auto dot = [&](int x, int y) {
        return picture.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(picture_width) + x) * 3;
    };
    for (int y = 0; y < box_height; ++y) {
        for (int x = 0; x < box_width; ++x) {
            int px = x * picture_width / box_width, py = y * PictureHeight / box_height;
            if (uniform_only) {
                px = (2 * x + 1) * picture_width / (2 * box_width);
                py = (2 * y + 1) * PictureHeight / (2 * box_height);
                if (px == 0 || py == 0 || px == picture_width - 1 || py == PictureHeight - 1) continue;
                bool uniform = true;
                for (int dy = -1; dy <= 1 && uniform; ++dy)
                    for (int dx = -1; dx <= 1 && uniform; ++dx)
                        uniform = std::memcmp(dot(px + dx, py + dy), dot(px, py), 3) == 0;
                if (!uniform) continue;
            }
            ++match.checked;
            const uint8_t* want = dot(px, py);
            const uint8_t* got = shot.At(x, y);
            for (int k = 0; k < 3; ++k) {
                if (std::abs(want[k] - got[k]) > tolerance) {
                    ++match.wrong;
                    break;
                }
            }
        }
    }
    return match;
}

// What the window shows inside a border of inset dots, read from the root window: kitty draws through
// OpenGL, whose window content reads back stale under Xvfb, while the screen holds what was drawn.
Image Shown(Display* display, Window window, int inset = 0)
{
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), inset, inset, &x, &y, &child);
    const Image screen = Screenshot(display, DefaultRootWindow(display));
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    Image shown;
    shown.width = std::max(0, std::min(attributes.width - 2 * inset, screen.width - x));
    shown.height = std::max(0, std::min(attributes.height - 2 * inset, screen.height - y));
    for (int row = 0; row < shown.height; ++row)
        shown.rgb.insert(shown.rgb.end(), screen.At(x, y + row), screen.At(x, y + row) + shown.width * 3);
    return shown;
}

Match WaitForBox(Display* display, Window window, int box_width, int box_height, const std::vector<uint8_t>& picture,
                 bool uniform_only, int tolerance, int tenths = 100, int inset = 0)
{
    Match match;
    for (int tries = 0; tries < tenths; ++tries) {
        match = CompareBox(Shown(display, window, inset), box_width, box_height, picture, uniform_only, tolerance);
        if (match.wrong == 0 && match.checked > 0) break;
        std::this_thread::sleep_for(100ms);
    }
    if (const char* keep = std::getenv("KELVANE_KEEP_SCREENSHOTS")) {
        static int count = 0;
        const Image shot = Shown(display, window, inset);
        WritePng(std::string(keep) + "/shot" + std::to_string(++count) + ".png", shot.rgb.data(), shot.width,
                 shot.height);
        WritePng(std::string(keep) + "/want" + std::to_string(count) + ".png", picture.data(),
                 static_cast<int>(picture.size() / 3 / PictureHeight), PictureHeight);
    }
    return match;
}

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Waits until the terminal has received nothing for most of a second: the picture stands still, so the
// program waits for a key (a key typed during a fade is flushed).
void WaitQuiet(const fs::path& dump)
{
    std::uintmax_t size = 0;
    int still = 0;
    for (int tries = 0; tries < 300 && still < 8; ++tries) {
        std::this_thread::sleep_for(100ms);
        std::error_code error;
        const std::uintmax_t now = fs::file_size(dump, error);
        still = !error && now == size ? still + 1 : 0;
        size = now;
    }
}

// The kitty commands in bytes, keys and payload.
struct KittyCommand {
    std::size_t at = 0;
    std::string keys, payload;
};
std::vector<KittyCommand> KittyCommands(const std::string& bytes, std::size_t from = 0)
{
    std::vector<KittyCommand> commands;
    for (std::size_t at = bytes.find("\x1b_G", from); at != std::string::npos; at = bytes.find("\x1b_G", at + 1)) {
        const std::size_t end = bytes.find("\x1b\\", at);
        if (end == std::string::npos) break;
        const std::string body = bytes.substr(at + 3, end - at - 3);
        const std::size_t semicolon = body.find(';');
        commands.push_back(
            {at, body.substr(0, semicolon), semicolon == std::string::npos ? "" : body.substr(semicolon + 1)});
    }
    return commands;
}

int KeyValue(const std::string& keys, const std::string& name)
{
    const std::size_t at = ("," + keys).find("," + name + "=");
    return at == std::string::npos ? -1 : std::atoi(keys.c_str() + at + name.size() + 1);
}

std::vector<uint8_t> Unbase64(const std::string& text)
{
    static const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<uint8_t> out;
    uint32_t word = 0;
    int bits = 0;
    for (const char c : text) {
        const std::size_t value = letters.find(c);
        if (value == std::string::npos) break;
        word = word << 6 | static_cast<uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<uint8_t>(word >> bits));
        }
    }
    return out;
}

class KelvaneGraphicsTerminal : public XvfbTest {
protected:
    void SetUp() override
    {
        XvfbTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        setenv("SDL_AUDIODRIVER", "no-such-driver", 1);  // no sound card, in both runs
        expected = HeadlessPictures();
        ASSERT_FALSE(expected.browser.empty());
        ASSERT_FALSE(expected.viewer.empty());
        ASSERT_NE(expected.browser, expected.viewer);
    }

    // Starts the terminal program (argv, kelvane last) in dir; its window, focused.
    Window Start(ChildProgram& terminal, const fs::path& dir, const std::vector<std::string>& argv)
    {
        const fs::path previous = fs::current_path();
        fs::current_path(dir);
        const bool started = terminal.Start(argv, server->Name(), false,
                                            {"KELVANE_DISPLAY=terminal", "LIBGL_ALWAYS_SOFTWARE=1",
                                             "TMUX=", "STY=", "SSH_CONNECTION=", "KELVANE_GRAPHICS="});
        fs::current_path(previous);
        if (!started) return 0;
        const Window window = FindWindow(x.get(), terminal.Pid(), 20s);
        if (window != 0) Xdotool({"windowfocus", "--sync", std::to_string(window)});
        return window;
    }

    // kitty running kelvane in dir, the bytes it receives recorded in dump.
    Window StartKitty(ChildProgram& kitty, const fs::path& dir, const fs::path& dump)
    {
        // kitty writes what it parses to its standard output as well, and stops drawing when nobody reads it.
        const std::string shell_line =
            "exec kitty --config NONE -o window_padding_width=0 -o initial_window_width=" + std::to_string(Columns) +
            "c -o initial_window_height=" + std::to_string(Rows) + "c -o remember_window_size=no --dump-bytes '" +
            dump.string() + "' '" + KELVANE_PROGRAM + "' >/dev/null 2>&1";
        return Start(kitty, dir, {"sh", "-c", shell_line});
    }

    // A sixel terminal found by its device attributes (argv runs kelvane; its cells start inset dots inside
    // the window): the browser, the viewer and the browser again against the renderer's pictures, dot by dot.
    void SixelRun(const std::vector<std::string>& argv, int inset)
    {
        RunDir dir;
        FillDirectory(dir.path);
        ChildProgram terminal;
        const Window window = Start(terminal, dir.path, argv);
        ASSERT_NE(window, 0u) << argv[0] << " did not open its window";
        XWindowAttributes attributes;
        ASSERT_NE(XGetWindowAttributes(x.get(), window, &attributes), 0);
        const int cell_width = (attributes.width - 2 * inset) / Columns;
        const int cell_height = (attributes.height - 2 * inset) / Rows;
        const PictureBox box = FitPicture({}, cell_width, cell_height);

        // Sixel colours are percentages: a third is 33 %, 84 of 255 where the VGA has 85.
        Match shown;
        for (int tries = 0; tries < 8; ++tries) {
            ASSERT_EQ(Xdotool({"key", "space"}), 0);
            shown = WaitForBox(x.get(), window, box.width, box.height, expected.browser, false, 3, 30, inset);
            if (shown.wrong == 0) break;
        }
        EXPECT_EQ(shown.wrong, 0) << "the browser: of " << shown.checked << " dots";
        ASSERT_EQ(Xdotool({"key", "Down"}), 0);
        std::this_thread::sleep_for(1s);
        ASSERT_EQ(Xdotool({"key", "v"}), 0);
        const PictureBox viewer_box = FitPicture(expected.viewer_shape, cell_width, cell_height);
        shown = WaitForBox(x.get(), window, viewer_box.width, viewer_box.height, expected.viewer, false, 3, 100, inset);
        EXPECT_EQ(shown.wrong, 0) << "the viewer: of " << shown.checked << " dots";
        // Back in the browser (a key during the fade would be flushed), then out.
        ASSERT_EQ(Xdotool({"key", "Escape"}), 0);
        shown = WaitForBox(x.get(), window, box.width, box.height, expected.browser_after, false, 3, 100, inset);
        EXPECT_EQ(shown.wrong, 0) << "the browser again: of " << shown.checked << " dots";
        // A key that lands as the fade back ends is flushed with it, which a loaded machine can stretch
        // past any fixed pause: the Escape again while the program runs on (once it has ended, the key goes
        // to a closing window and may fail).
        int code = -1;
        for (int tries = 0; tries < 4 && code < 0; ++tries) {
            Xdotool({"key", "Escape"});
            code = terminal.Wait(5000);
        }
        EXPECT_EQ(code, 0);
    }

    Expected expected;
};

TEST_F(KelvaneGraphicsTerminal, KittyShowsTheRenderersPictureAndAGlideCostsAPlacementAFrame)
{
    if (!Installed("kitty")) GTEST_SKIP() << "kitty is not installed";
    RunDir dir;
    FillDirectory(dir.path);
    RunDir outside;  // the record of the bytes, where the browser does not list it
    const fs::path dump = outside.path / "received";
    ChildProgram kitty;
    const Window window = StartKitty(kitty, dir.path, dump);
    ASSERT_NE(window, 0u) << "kitty did not open its window";
    XWindowAttributes attributes;
    ASSERT_NE(XGetWindowAttributes(x.get(), window, &attributes), 0);
    const int cell_width = attributes.width / Columns, cell_height = attributes.height / Rows;

    // The box the placements fill: c x r cells.
    auto box_of_last_placement = [&](int& width, int& height) {
        const std::vector<KittyCommand> commands = KittyCommands(ReadAll(dump));
        for (auto it = commands.rbegin(); it != commands.rend(); ++it) {
            if (it->keys.rfind("a=p,", 0) != 0) continue;
            width = KeyValue(it->keys, "c") * cell_width;
            height = KeyValue(it->keys, "r") * cell_height;
            return;
        }
    };
    // The title waits for a key once it is in; a key during its fade is flushed, so it is pressed again.
    const PictureBox box = FitPicture({}, cell_width, cell_height);
    const int width = box.columns * cell_width, height = box.rows * cell_height;
    Match shown;
    for (int tries = 0; tries < 8; ++tries) {
        ASSERT_EQ(Xdotool({"key", "space"}), 0);
        shown = WaitForBox(x.get(), window, width, height, expected.browser, true, 4, 30);
        if (shown.wrong == 0) break;
    }
    int placed_width = 0, placed_height = 0;
    box_of_last_placement(placed_width, placed_height);
    EXPECT_EQ(placed_width, width) << "the box of the monitor's shape";
    EXPECT_EQ(placed_height, height);
    EXPECT_EQ(shown.wrong, 0) << "the browser: of " << shown.checked << " dots";
    EXPECT_GT(shown.checked, long{width} * height / 4);

    WaitQuiet(dump);
    ASSERT_EQ(Xdotool({"key", "Down"}), 0);
    WaitQuiet(dump);
    ASSERT_EQ(Xdotool({"key", "v"}), 0);
    const PictureBox viewer_box = FitPicture(expected.viewer_shape, cell_width, cell_height);
    const int viewer_width = viewer_box.columns * cell_width, viewer_height = viewer_box.rows * cell_height;
    shown = WaitForBox(x.get(), window, viewer_width, viewer_height, expected.viewer, true, 4);
    EXPECT_EQ(shown.wrong, 0) << "the viewer: of " << shown.checked << " dots";
    box_of_last_placement(placed_width, placed_height);
    EXPECT_EQ(placed_width, viewer_width) << "the box of the piece's shape";
    // And it is no other screen's picture.
    EXPECT_GT(CompareBox(Shown(x.get(), window), width, height, expected.browser, true, 4).wrong, 1000);

    // The tall piece: a glide to its end, then the screenshot against the page's last 400 lines.
    WaitQuiet(dump);
    ASSERT_EQ(Xdotool({"key", "Escape"}), 0);
    WaitQuiet(dump);
    ASSERT_EQ(Xdotool({"key", "Down"}), 0);
    WaitQuiet(dump);
    ASSERT_EQ(Xdotool({"key", "v"}), 0);
    WaitQuiet(dump);
    const std::size_t before_glide = ReadAll(dump).size();
    ASSERT_EQ(Xdotool({"key", "Next"}), 0);
    WaitQuiet(dump);
    const std::string received = ReadAll(dump);
    // The glide's first frame sends the page, the second image of the piece; every frame after it is one
    // placement.
    const std::vector<KittyCommand> glide = KittyCommands(received, before_glide);
    std::string payload;
    int page_lines = 0, images = 0;
    std::size_t placements = 0, after_page = 0;
    for (const KittyCommand& sent : glide) {
        if (sent.keys.rfind("a=t,", 0) == 0) {
            ++images;
            payload = sent.payload;
            page_lines = KeyValue(sent.keys, "v");
        } else if (sent.keys.rfind("m=", 0) == 0) {
            payload += sent.payload;
        } else if (sent.keys.rfind("a=d,", 0) == 0) {
            after_page = received.find("\x1b\\", sent.at) + 2;  // the image shown before, deleted
        } else {
            EXPECT_EQ(sent.keys.rfind("a=p,", 0), 0u) << sent.keys;
            if (after_page != 0) ++placements;
        }
    }
    EXPECT_EQ(images, 1);
    ASSERT_GT(page_lines, PictureHeight) << "the page went out at the glide's start";
    ASSERT_GT(placements, 3u);
    const std::size_t glide_bytes = received.size() - after_page;
    const double per_frame = static_cast<double>(glide_bytes) / static_cast<double>(placements);
    EXPECT_LT(per_frame, 64.0);
    std::printf("kitty: a glide of PgDn, %zu frames after the page, %zu bytes (%.1f a frame); the page %d lines, "
                "%zu bytes of base64\n",
                placements, glide_bytes, per_frame, page_lines, payload.size());

    // End: the page's last screen.
    ASSERT_EQ(Xdotool({"key", "End"}), 0);
    WaitQuiet(dump);
    const std::vector<KittyCommand> at_end = KittyCommands(ReadAll(dump), received.size());
    ASSERT_FALSE(at_end.empty());
    EXPECT_EQ(KeyValue(at_end.back().keys, "y"), page_lines - PictureHeight);
    std::vector<uint8_t> page(static_cast<std::size_t>(PictureWidth) * static_cast<std::size_t>(page_lines) * 3);
    const std::vector<uint8_t> packed = Unbase64(payload);
    uLongf size = static_cast<uLongf>(page.size());
    ASSERT_EQ(uncompress(page.data(), &size, packed.data(), static_cast<uLong>(packed.size())), Z_OK);
    const std::vector<uint8_t> bottom(page.end() - static_cast<std::ptrdiff_t>(PictureBytes), page.end());
    box_of_last_placement(placed_width, placed_height);
    shown = WaitForBox(x.get(), window, placed_width, placed_height, bottom, true, 4);
    EXPECT_EQ(shown.wrong, 0) << "the page's end: of " << shown.checked << " dots";

    ASSERT_EQ(Xdotool({"key", "Escape"}), 0);
    WaitQuiet(dump);
    ASSERT_EQ(Xdotool({"key", "Escape"}), 0);
    EXPECT_EQ(kitty.Wait(15000), 0);
}

TEST_F(KelvaneGraphicsTerminal, KittyFormBlinksItsCursorByEditsOfItsRow)
{
    if (!Installed("kitty")) GTEST_SKIP() << "kitty is not installed";
    const FormPictures form = HeadlessForm();
    ASSERT_NE(form.lit, form.dark) << "the form shows its cursor";
    ASSERT_NE(form.lit, form.typed_lit);
    RunDir dir;
    FillDirectory(dir.path);
    RunDir outside;
    const fs::path dump = outside.path / "received";
    ChildProgram kitty;
    const Window window = StartKitty(kitty, dir.path, dump);
    ASSERT_NE(window, 0u) << "kitty did not open its window";
    XWindowAttributes attributes;
    ASSERT_NE(XGetWindowAttributes(x.get(), window, &attributes), 0);
    const PictureBox box = FitPicture({}, attributes.width / Columns, attributes.height / Rows);
    const int width = box.columns * (attributes.width / Columns), height = box.rows * (attributes.height / Rows);
    Match shown;
    for (int tries = 0; tries < 8; ++tries) {
        ASSERT_EQ(Xdotool({"key", "space"}), 0);
        shown = WaitForBox(x.get(), window, width, height, expected.browser, true, 4, 30);
        if (shown.wrong == 0) break;
    }
    ASSERT_EQ(shown.wrong, 0) << "the browser: of " << shown.checked << " dots";
    WaitQuiet(dump);
    ASSERT_EQ(Xdotool({"key", "Down"}), 0);
    WaitQuiet(dump);
    ASSERT_EQ(Xdotool({"key", "Return"}), 0);

    // The terminal shows the renderer's form at both blink phases; each blink after that sends the
    // cursor's dots as an edit of the image shown, never an image.
    const auto both_phases = [&](const std::vector<uint8_t>& lit, const std::vector<uint8_t>& dark, const char* what) {
        const Match at_lit = WaitForBox(x.get(), window, width, height, lit, true, 4);
        EXPECT_EQ(at_lit.wrong, 0) << what << ", the cursor lit: of " << at_lit.checked << " dots";
        const Match at_dark = WaitForBox(x.get(), window, width, height, dark, true, 4);
        EXPECT_EQ(at_dark.wrong, 0) << what << ", the cursor dark: of " << at_dark.checked << " dots";
    };
    const auto blinks = [&](const char* what) {
        const std::size_t from = ReadAll(dump).size();
        std::this_thread::sleep_for(2s);
        const std::string received = ReadAll(dump);
        int edits = 0;
        for (const KittyCommand& sent : KittyCommands(received, from)) {
            EXPECT_NE(sent.keys.rfind("a=t,", 0), 0u) << what << ": an image at a blink";
            if (sent.keys.rfind("a=f,", 0) != 0) continue;
            ++edits;
            EXPECT_EQ(KeyValue(sent.keys, "v"), CellHeight) << sent.keys;
            EXPECT_LE(KeyValue(sent.keys, "s"), CellWidth) << sent.keys;
        }
        EXPECT_GE(edits, 8) << what << ": a blink every eight frames";
        const double per_blink = static_cast<double>(received.size() - from) / std::max(edits, 1);
        EXPECT_LT(per_blink, 400.0) << what;
        std::printf("kitty, the form (%s): %d blinks in 2 s, %zu bytes (%.1f a blink)\n", what, edits,
                    received.size() - from, per_blink);
    };
    both_phases(form.lit, form.dark, "the form");
    blinks("the form");

    // A letter typed into the field: its cell and the cursor's new one go as edits too.
    const std::size_t before_key = ReadAll(dump).size();
    ASSERT_EQ(Xdotool({"key", "K"}), 0);
    both_phases(form.typed_lit, form.typed_dark, "typed into");
    for (const KittyCommand& sent : KittyCommands(ReadAll(dump), before_key))
        EXPECT_NE(sent.keys.rfind("a=t,", 0), 0u) << "an image for a letter typed";
    blinks("typed into");
}

TEST_F(KelvaneGraphicsTerminal, XtermAsAVt340ShowsTheRenderersPictureInSixel)
{
    if (!Installed("xterm")) GTEST_SKIP() << "xterm is not installed";
    SixelRun({"xterm", "-ti", "vt340", "-b", "0", "-geometry", std::to_string(Columns) + "x" + std::to_string(Rows),
              "-e", KELVANE_PROGRAM},
             0);
}

// mlterm keeps a border of 2 dots round its cells; its scrollbar is off so that the cells fill the window.
TEST_F(KelvaneGraphicsTerminal, MltermShowsTheRenderersPictureInSixel)
{
    if (!Installed("mlterm")) GTEST_SKIP() << "mlterm is not installed";
    SixelRun(
        {"mlterm", "-O", "none", "-g", std::to_string(Columns) + "x" + std::to_string(Rows), "-e", KELVANE_PROGRAM}, 2);
}

}  // namespace
