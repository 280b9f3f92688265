// The window's own pixels made from kept text rows against the renderer's whole picture scaled afresh:
// through pans, edits, blink and cursor phases and palette changes, the frame must be the same, and
// every pixel that changed must lie in the parts reported for sending.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/Video.h"
#include "platform/render/PictureScaler.h"
#include "platform/render/TextPage.h"
#include "platform/render/TextRenderer.h"

namespace {

// The odd starting colour matters for the first step: whatever is painted over it counts as a
// change and has to lie in a reported part.
struct Frame {
    int width, height;
    std::vector<uint32_t> pixels;
    Frame(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, 0x123456) {}
};

// A tall page of varied art: dark runs, blocks, text, blinking cells; some rows repeat exactly.
void FillTextMemory()
{
    ResetVga();
    // The seed is fixed and the arithmetic wraps at 32 bits, so the page is the same on each run;
    // the count of drawn rows expected further down depends on that.
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int row = 0; row < 120; ++row) {
        for (int column = 0; column < ScreenColumns; ++column) {
            const std::size_t at = (static_cast<std::size_t>(row) * ScreenColumns + column) * 2;
            // The low bits of such a generator repeat after a few steps, so they are dropped. A
            // number is drawn for dark cells too, which keeps the sequence independent of where
            // they fall.
            const uint32_t r = next() >> 8;
            const bool dark = (row % 7 == 3) || column > 60;
            // Rows 3, 10, 17 and so on are wholly dark, and so is the right of the others from
            // column 61. Elsewhere about one cell in seven is the solid block 0xDB and the rest
            // run from 0x20 to 0xE7.
            TextMemory[at] = dark ? ' ' : static_cast<uint8_t>(r % 7 == 0 ? 0xDB : 0x20 + r % 200);
            TextMemory[at + 1] = dark ? 0x07 : static_cast<uint8_t>(r >> 8);
        }
        // Row 9 becomes a copy of row 0, row 19 of row 10, and so on. This has to follow the loop
        // over the columns, which would otherwise overwrite the copy.
        if (row % 10 == 9) std::memcpy(TextMemory + row * RowBytes, TextMemory + (row - 9) * RowBytes, RowBytes);
    }
    // Text memory is written directly, past the port functions, so the change is announced here,
    // as in each step below that writes a cell.
    TouchVideo();
}

void PanTo(int scan_line)
{
    const uint32_t start = static_cast<uint32_t>(scan_line / 16) * ScreenColumns;
    PortOutWord(0x3D4, static_cast<uint16_t>(0x0C | (start & 0xFF00)));
    PortOutWord(0x3D4, static_cast<uint16_t>(0x0D | ((start & 0xFF) << 8)));
    PortOutWord(0x3D4, static_cast<uint16_t>(0x08 | ((scan_line % 16) << 8)));
}

TEST(TextPage, KeptRowsGiveTheRenderersPictureAndReportEveryChange)
{
    struct Step {
        // Steps build on each other: a change acts on the screen the earlier ones left, so their
        // order matters and a step inserted in the middle alters what the later ones test. An
        // empty change tests the passing of frames alone.
        const char* what;
        std::function<void()> change;
        uint64_t frame;
    };
    // Frame 0 has blinking characters and the cursor lit; 8 the cursor dark; 16 the characters dark.
    const std::vector<Step> steps = {
        {"first", [] {}, 0},
        {"a pan of one scan line", [] { PanTo(1); }, 0},
        {"a pan of seven", [] { PanTo(8); }, 0},
        {"a pan across a row", [] { PanTo(21); }, 0},
        {"a pan back", [] { PanTo(5); }, 0},
        {"a pan of many rows", [] { PanTo(16 * 40 + 3); }, 0},
        {"the cursor moved into view",
         [] {
             // Registers 0x0E and 0x0F take the cursor's cell, high byte first. Row 41, column 5
             // is cell 3285 = 0x0CD5, in the second row of a view that starts in row 40.
             PortOutWord(0x3D4, static_cast<uint16_t>(0x0E | (((41 * 80 + 5) >> 8) << 8)));
             PortOutWord(0x3D4, static_cast<uint16_t>(0x0F | (((41 * 80 + 5) & 0xFF) << 8)));
         },
         0},
        {"the cursor's dark phase", [] {}, 8},
        {"the characters' dark phase", [] {}, 16},
        {"a cell written",
         [] {
             TextMemory[(45 * 80 + 10) * 2] = 'X';
             TouchVideo();
         },
         16},
        {"a colour of the DAC",
         [] {
             // The DAC takes the index first, then red, green and blue in turn through the same
             // port, 6 bits each, so this makes entry 7 full red.
             PortOut(0x3C8, 7);
             PortOut(0x3C9, 63);
             PortOut(0x3C9, 0);
             PortOut(0x3C9, 0);
         },
         16},
        {"blinking off", [] { SetBlinking(false); }, 16},
        {"a pan and an edit together",
         [] {
             // The rows move and one of them changes its content before a single update, so
             // shifting what was kept is not enough. Row 50 is in view, and the odd offset is its
             // first cell's attribute.
             PanTo(16 * 40 + 12);
             TextMemory[(50 * 80) * 2 + 1] = 0x4E;
             TouchVideo();
         },
         16},
        {"a canvas 160 cells wide", [] { SetCanvasWidth(160); }, 16},
        {"a sideways pan of a cell and four dots", [] { ShowCanvasAt(16 * 20 + 3, 9 + 4); }, 0},
        {"a sideways pan of eight dots", [] { ShowCanvasAt(16 * 20 + 3, 9 * 30 + 8); }, 0},
        {"and back to the cell's edge", [] { ShowCanvasAt(16 * 20 + 3, 9 * 30); }, 0},
        {"the line's last 80 cells", [] { ShowCanvasAt(16 * 20 + 3, 9 * 80); }, 0},
        {"panned into the cell after the line", [] { ShowCanvasAt(16 * 20 + 3, 9 * 80 - 1); }, 0},
        {"a start address past the line's last 80", [] { ShowCanvasAt(16 * 20 + 3, 9 * 81 + 2); }, 0},
        {"the cursor and blinking cells in a wide view",
         [] {
             // On a line of 160 cells this is cell 3570 = 0x0DF2. The view set below starts at row
             // 20, column 40, so row 22, column 50 is inside it.
             const uint32_t at = 22 * 160 + 50;
             PortOutWord(0x3D4, static_cast<uint16_t>(0x0E | ((at >> 8) << 8)));
             PortOutWord(0x3D4, static_cast<uint16_t>(0x0F | ((at & 0xFF) << 8)));
             TextMemory[(23 * 160 + 60) * 2 + 1] = 0x9E;
             TouchVideo();
             ShowCanvasAt(16 * 20 + 3, 9 * 40 + 6);
         },
         0},
        {"their dark phases", [] {}, 24},
        {"a cell written in view",
         [] {
             TextMemory[(24 * 160 + 55) * 2] = 'Q';
             TouchVideo();
         },
         24},
        {"8-line letters in 400 lines",
         [] {
             SetCharacterHeight(8, 400);
             ShowCanvasAt(8 * 30 + 5, 9 * 33 + 3);
         },
         0},
        {"14-line letters in 350 lines",
         [] {
             // The view starts on the last scan line of row 12 and at the second dot of column 70,
             // so the top row shows a single line.
             SetCharacterHeight(14, 350);
             ShowCanvasAt(14 * 12 + 13, 9 * 70 + 1);
         },
         0},
        {"8-line letters in 350 lines",
         [] {
             // 350 lines hold 43 rows of 8 and 6 lines over. Starting 2 lines into row 40, the
             // view is cut at the top and ends exactly with row 83.
             SetCharacterHeight(8, 350);
             ShowCanvasAt(8 * 40 + 2, 9 * 5 + 7);
         },
         0},
        {"16 lines again",
         [] {
             SetCharacterHeight(16, 400);
             ShowCanvasAt(16 * 20 + 3, 9 * 30 + 8);
         },
         0},
        {"mode 3's width", [] { SetCanvasWidth(80); }, 0},
        {"a face of 512 characters of its own",
         [] {
             // 16 bytes to a character, one for each scan line. The bytes rise by 4 or 5 from one
             // to the next, so the lines within a character all differ and one taken from the
             // wrong height shows up.
             std::vector<uint8_t> face(512 * 16);
             for (std::size_t i = 0; i < face.size(); ++i) face[i] = static_cast<uint8_t>(i * 37 >> 3);
             LoadFont(face.data(), 512, 16);
         },
         0},
        {"the ROM face again", [] { LoadRomFont(); }, 0},
        {"8-dot letters", [] { SetCharacterDots(8); }, 16},
        {"a pan of 8-dot rows", [] { PanTo(16 * 42 + 1); }, 0},
        {"an 8-dot sideways pan on a wide canvas",
         [] {
             SetCanvasWidth(132);
             ShowCanvasAt(16 * 3 + 9, 8 * 7 + 5);
         },
         0},
        {"mode 3's width again",
         [] {
             SetCanvasWidth(80);
             ShowCanvasAt(16 * 42 + 1);
         },
         0},
        {"square dots", [] { SetMonitorAspect(MonitorAspect::SquareDots); }, 0},
        {"an edit with square dots",
         [] {
             TextMemory[(45 * 80 + 11) * 2] = 'Y';
             TouchVideo();
         },
         0},
        {"9-dot square dots", [] { SetCharacterDots(9); }, 0},
        {"mode 3 again",
         [] {
             // Going back to 4:3 is itself a tested change of area, and it puts back the blinking
             // and aspect for the next frame size, which runs the same steps again.
             SetBlinking(true);
             SetMonitorAspect(MonitorAspect::Stretched4x3);
         },
         0},
    };
    struct Size {
        int width, height;
        PixelLayout layout;
    };
    // 1080 and 720 across keep a wide canvas as whole lines (the columns repeat every two dots and every
    // dot), 800 and 700 draw its rows as shown.
    for (const Size size : {Size{1080, 810, {}}, Size{1000, 600, {}}, Size{700, 700, {0, 8, 16}}, Size{720, 540, {}}}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        FillTextMemory();
        // The frame, scaler and page live through all the steps of one size. What a step leaves in
        // them is what the next one builds on, so stale rows would show up in a later comparison.
        Frame kept(size.width, size.height);
        PictureScaler scaler;
        TextPage page;
        for (const Step& step : steps) {
            SCOPED_TRACE(step.what);
            step.change();
            // As the window does: the scaler takes the screen's shape, a new area is drawn whole.
            const PictureArea area = scaler.Area();
            // The shape comes from the current screen state, so this has to follow the step's
            // change. When 720 dots become square in a 1080 x 810 frame, the area shrinks from the
            // full height to 600 rows starting at y = 105.
            scaler.SetFrame(size.width, size.height, size.layout, PictureShapeOf(Vga));
            const bool resized = area.width != scaler.Area().width || area.height != scaler.Area().height ||
                                 area.x != scaler.Area().x || area.y != scaler.Area().y;
            // The page is given the scaler, so it must be updated after SetFrame, or it would work
            // with the previous area.
            const bool anew = page.Update(AllTextMemory(), Vga, step.frame, scaler);
            // Copied before DrawLines paints, as the comparison below needs the pixels of the
            // previous step.
            const Frame before = kept;
            // A full draw is asked for when either the page or the area is new; pixels kept from
            // another area would be in the wrong place.
            const std::vector<FrameRect> parts = scaler.DrawLines(page.Lines(), anew || resized, kept.pixels.data(),
                                                                  static_cast<std::size_t>(size.width));

            std::vector<uint32_t> picture(PicturePixels);
            // The reference takes the same memory, registers and frame number by the other route,
            // with a scaler that has no earlier picture to lean on.
            RenderPictureXrgb(AllTextMemory(), Vga, step.frame, picture.data());
            Frame fresh(size.width, size.height);
            PictureScaler other;
            other.SetFrame(size.width, size.height, size.layout, PictureShapeOf(Vga));
            other.Draw(picture.data(), 0, PictureHeight - 1, true, fresh.pixels.data(),
                       static_cast<std::size_t>(size.width), size.layout);
            long wrong = 0, unsent = 0;
            for (int y = 0; y < size.height; ++y)
                for (int x = 0; x < size.width; ++x) {
                    const std::size_t at = static_cast<std::size_t>(y) * size.width + x;
                    wrong += kept.pixels[at] != fresh.pixels[at];
                    // A pixel that kept its value need not be reported, even if it was painted
                    // again. One that changed needs to lie in at least one part.
                    if (kept.pixels[at] == before.pixels[at]) continue;
                    bool inside = false;
                    for (const FrameRect& part : parts)
                        inside = inside ||
                                 (x >= part.x && x < part.x + part.width && y >= part.y && y < part.y + part.height);
                    unsent += !inside;
                }
            EXPECT_EQ(wrong, 0);
            EXPECT_EQ(unsent, 0);
        }
    }
}

TEST(TextPage, APanDrawsNoTextRowAgainAndLeavesWhatDidNotChange)
{
    FillTextMemory();
    PictureScaler scaler;
    scaler.SetFrame(1080, 810);
    TextPage page;
    Frame frame(1080, 810);
    scaler.DrawLines(page.Lines(), page.Update(AllTextMemory(), Vga, 0, scaler), frame.pixels.data(), 1080);
    // The 25 rows in view contain repeats: 3, 10, 17, 19 and 24 are dark throughout, and row 9
    // holds the same cells as row 0.
    const uint64_t drawn = page.RowsDrawn();
    // Rows alike (the repeated and the dark ones) are drawn once between them.
    EXPECT_EQ(drawn, 21u);
    for (int scan_line = 1; scan_line < 16; ++scan_line) {
        PanTo(scan_line);
        EXPECT_FALSE(page.Update(AllTextMemory(), Vga, 0, scaler));
        scaler.DrawLines(page.Lines(), false, frame.pixels.data(), 1080);
    }
    // The pans reached one row more; a still screen sends nothing.
    EXPECT_EQ(page.RowsDrawn(), drawn + 1);
    // Nothing has changed since the last pan, neither memory nor registers nor frame number, so
    // the list of parts has to be empty.
    page.Update(AllTextMemory(), Vga, 0, scaler);
    EXPECT_TRUE(scaler.DrawLines(page.Lines(), false, frame.pixels.data(), 1080).empty());
}

TEST(TextPage, ASidewaysPanOfAWideCanvasDrawsNoTextRowAgain)
{
    // At 1080 columns, and at 1440 where the columns repeat every dot; 1000 repeat every nine dots, too
    // many to keep, and draw the rows as shown.
    struct Case {
        // Tells which count of drawn rows to expect. At 1080 across, two dots fill three pixels;
        // at 1440 each dot fills two.
        int width, height;
        bool kept;
    };
    for (const Case size : {Case{1080, 810, true}, Case{1440, 1080, true}, Case{1000, 750, false}}) {
        SCOPED_TRACE(size.width);
        FillTextMemory();
        SetCanvasWidth(160);
        ShowCanvasAt(16 * 10);
        PictureScaler scaler;
        scaler.SetFrame(size.width, size.height);
        TextPage page;
        Frame frame(size.width, size.height);
        scaler.DrawLines(page.Lines(), page.Update(AllTextMemory(), Vga, 0, scaler), frame.pixels.data(),
                         static_cast<std::size_t>(size.width));
        const uint64_t drawn = page.RowsDrawn();
        // Right to the line's end and back, a dot at a time, and down a few scan lines.
        for (int step = 1; step <= 2 * 9 * 80; ++step) {
            const int dot = step <= 9 * 80 ? step : 2 * 9 * 80 - step;
            ShowCanvasAt(static_cast<uint16_t>(16 * 10 + step % 5), static_cast<uint16_t>(dot));
            EXPECT_FALSE(page.Update(AllTextMemory(), Vga, 0, scaler));
            scaler.DrawLines(page.Lines(), false, frame.pixels.data(), static_cast<std::size_t>(size.width));
        }
        if (size.kept)
            EXPECT_EQ(page.RowsDrawn(), drawn + 1) << "the row the scan lines reached";
        else
            EXPECT_GT(page.RowsDrawn(), drawn + 1000);
    }
    // The screen state is shared by the tests, so the usual width is put back for whatever runs
    // next.
    SetCanvasWidth(80);
}

}  // namespace
