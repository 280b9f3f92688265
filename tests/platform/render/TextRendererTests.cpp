#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/CodePages.h"
#include "platform/VgaReader.h"
#include "platform/Video.h"
#include "platform/headless/Headless.h"
#include "platform/render/Png.h"
#include "platform/render/TextRenderer.h"
#include "platform/render/VgaFont.h"

namespace {

using Rgb = std::array<uint8_t, 3>;
using Picture = std::vector<uint8_t>;

Rgb Dot(const Picture& picture, int x, int y)
{
    const std::size_t at = (static_cast<std::size_t>(y) * PictureWidth + static_cast<std::size_t>(x)) * 3;
    return {picture[at], picture[at + 1], picture[at + 2]};
}

Rgb Colour(uint8_t colour)
{
    Rgb rgb;
    ColourRgb(Vga, colour, rgb.data());
    return rgb;
}

// The cell at screen column and row (from 1): '#' where a dot has the ink colour, '.' elsewhere.
std::vector<std::string> CellPicture(const Picture& picture, int column, int row, Rgb ink)
{
    std::vector<std::string> lines;
    for (int line = 0; line < CellHeight; ++line) {
        std::string text;
        for (int dot = 0; dot < CellWidth; ++dot)
            text += Dot(picture, (column - 1) * CellWidth + dot, (row - 1) * CellHeight + line) == ink ? '#' : '.';
        lines.push_back(text);
    }
    return lines;
}

// The scan lines of a cell (bit n = line n) in which every dot has the colour.
unsigned FilledLines(const Picture& picture, int column, int row, Rgb colour)
{
    unsigned lines = 0;
    const std::vector<std::string> cell = CellPicture(picture, column, row, colour);
    for (int line = 0; line < CellHeight; ++line)
        if (cell[static_cast<std::size_t>(line)] == "#########") lines |= 1u << line;
    return lines;
}

void PutCell(int column, int row, uint8_t character, uint8_t attribute)
{
    const std::size_t at = static_cast<std::size_t>(row - 1) * RowBytes + static_cast<std::size_t>(column - 1) * 2;
    TextMemory[at] = character;
    TextMemory[at + 1] = attribute;
}

void SetCrtc(uint8_t index, uint8_t value) { PortOutWord(0x3D4, static_cast<uint16_t>(index | value << 8)); }

void SetStartCell(uint16_t cell)
{
    SetCrtc(0x0C, static_cast<uint8_t>(cell >> 8));
    SetCrtc(0x0D, static_cast<uint8_t>(cell & 0xFF));
}

void SetCursorCell(uint16_t cell)
{
    SetCrtc(0x0E, static_cast<uint8_t>(cell >> 8));
    SetCrtc(0x0F, static_cast<uint8_t>(cell & 0xFF));
}

class TextRenderer : public ::testing::Test {
protected:
    void SetUp() override
    {
        headless::Install();
        SetCrtc(0x0A, 0x20);  // no cursor unless a test wants one
    }
};

TEST_F(TextRenderer, DrawsTheVgaGlyphsInTheirCells)
{
    struct Case {
        uint8_t character;
        std::vector<std::string> glyph;
    };
    const Case cases[] = {
        {'A',
         {".........", ".........", "...#.....", "..###....", ".##.##...", "##...##..", "##...##..", "#######..",
          "##...##..", "##...##..", "##...##..", "##...##..", ".........", ".........", ".........", "........."}},
        // The VGA's own narrower M for 9-dot cells, not the 8-dot ROM's.
        {'M',
         {".........", ".........", "##....##.", "###..###.", "########.", "########.", "##.##.##.", "##....##.",
          "##....##.", "##....##.", "##....##.", "##....##.", ".........", ".........", ".........", "........."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.character);
        PutCell(3, 2, c.character, 0x1E);  // yellow on blue
        const Picture picture = RenderScreen(0);
        EXPECT_EQ(CellPicture(picture, 3, 2, Colour(0x0E)), c.glyph);
        // Every dot of the cell is either ink or the background, and the neighbours are untouched.
        const std::vector<std::string> background = CellPicture(picture, 3, 2, Colour(0x01));
        for (std::size_t line = 0; line < c.glyph.size(); ++line)
            for (std::size_t dot = 0; dot < CellWidth; ++dot)
                EXPECT_NE(background[line][dot], c.glyph[line][dot]) << line << "," << dot;
        EXPECT_EQ(FilledLines(picture, 2, 2, Colour(0x00)), 0xFFFFu);
        EXPECT_EQ(FilledLines(picture, 4, 2, Colour(0x00)), 0xFFFFu);
    }
}

TEST_F(TextRenderer, NinthColumnRepeatsTheEighthOnlyForLineGraphics)
{
    // 08h, B1h, B2h and F1h reach the right edge outside the range; BFh and E0h are its neighbours.
    const uint8_t codes[] = {0x08, 0xB1, 0xB2, 0xBF, 0xC0, 0xC4, 0xDB, 0xDF, 0xE0, 0xF1};
    for (uint8_t code : codes) {
        SCOPED_TRACE(static_cast<int>(code));
        PutCell(1, 1, code, 0x0F);
        const std::vector<std::string> cell = CellPicture(RenderScreen(0), 1, 1, Colour(0x0F));
        const bool line_graphics = code >= 0xC0 && code <= 0xDF;
        bool eighth_has_ink = false;
        for (const std::string& line : cell) {
            eighth_has_ink = eighth_has_ink || line[7] == '#';
            EXPECT_EQ(line[8], line_graphics ? line[7] : '.') << line;
        }
        EXPECT_TRUE(eighth_has_ink || code == 0xBF || code == 0xE0);  // otherwise the case shows nothing
    }
}

TEST_F(TextRenderer, BlinkingCellsBlinkOnA32FrameCycle)
{
    PutCell(10, 5, 0xDB, 0x8E);  // blinking yellow on black
    struct Case {
        uint64_t frame;
        bool shown;
    };
    for (const Case c : {Case{0, true}, Case{15, true}, Case{16, false}, Case{31, false}, Case{32, true}}) {
        SCOPED_TRACE(c.frame);
        const Picture picture = RenderScreen(c.frame);
        EXPECT_EQ(FilledLines(picture, 10, 5, c.shown ? Colour(0x0E) : Colour(0x00)), 0xFFFFu);
    }
    PictureUse use = RenderPicture(AllTextMemory(), Vga, 0, RenderScreen(0).data());
    EXPECT_TRUE(use.character_blink);

    // With blinking off, bit 7 selects the bright backgrounds and nothing blinks.
    Vga.attribute.mode_control &= static_cast<uint8_t>(~BlinkEnableBit);
    PutCell(10, 5, 'x', 0x9E);
    for (uint64_t frame : {0u, 16u}) {
        const Picture picture = RenderScreen(frame);
        EXPECT_EQ(CellPicture(picture, 10, 5, Colour(0x0E)), CellPicture(RenderScreen(0), 10, 5, Colour(0x0E)));
        EXPECT_EQ(Dot(picture, 9 * CellWidth, 4 * CellHeight), Colour(0x09));
        EXPECT_FALSE(
            RenderPicture(AllTextMemory(), Vga, frame, std::vector<uint8_t>(PictureBytes).data()).character_blink);
    }
}

TEST_F(TextRenderer, BitSevenBlinksOrBrightensTheBackgroundAsTheModeControlSays)
{
    PutCell(10, 5, 0xDC, 0xCE);  // the ROM's lower half block (scan lines 7-15), yellow on red with bit 7
    struct Case {
        bool blinking;
        uint64_t frame;
        bool ink;
        uint8_t background;
    };
    const Case cases[] = {
        {true, 0, true, 0x04},    // lit half of the blink
        {true, 16, false, 0x04},  // dark half: only the background
        {false, 0, true, 0x0C},   // iCE: bright red behind, in both phases
        {false, 16, true, 0x0C},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.blinking ? "blinking" : "iCE") + " frame " + std::to_string(c.frame));
        SetBlinking(c.blinking);
        const Picture picture = RenderScreen(c.frame);
        EXPECT_EQ(FilledLines(picture, 10, 5, Colour(c.background)), c.ink ? 0x007Fu : 0xFFFFu);
        EXPECT_EQ(FilledLines(picture, 10, 5, Colour(0x0E)), c.ink ? 0xFF80u : 0u);
        EXPECT_EQ(
            RenderPicture(AllTextMemory(), Vga, c.frame, std::vector<uint8_t>(PictureBytes).data()).character_blink,
            c.blinking);
    }
}

TEST_F(TextRenderer, EightDotCellsAre640DotsOfThePlainRomGlyphs)
{
    // Line graphics that join in the ninth column, and the M that the 9-dot face replaces.
    const uint8_t codes[] = {0xC4, 0xC5, 0xCD, 0xDB, 0xB3, 'M'};
    for (int i = 0; i < 6; ++i) PutCell(i + 1, 1, codes[i], 0x0F);
    for (int column = 1; column <= ScreenColumns; ++column) PutCell(column, 2, 0xC4, 0x0F);
    const Picture nine = RenderScreen(0);
    SetCharacterDots(8);
    const Picture eight = RenderScreen(0);
    ASSERT_EQ(nine.size(), PictureBytes);
    ASSERT_EQ(eight.size(), static_cast<std::size_t>(640) * PictureHeight * 3);

    const Rgb white = Colour(0x0F);
    auto dots = [&](const Picture& picture, int width, int x0, int y, int count) {
        std::string text;
        for (int x = x0; x < x0 + count; ++x) {
            const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
            text += Rgb{picture[at], picture[at + 1], picture[at + 2]} == white ? '#' : '.';
        }
        return text;
    };
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(static_cast<int>(codes[i]));
        for (int line = 0; line < CellHeight; ++line) {
            std::string rom;
            for (int bit = 7; bit >= 0; --bit) rom += (VgaFont8x16[codes[i]][line] >> bit & 1) != 0 ? '#' : '.';
            EXPECT_EQ(dots(eight, 640, i * 8, line, 8), rom) << "line " << line;
        }
    }
    // The 9-dot M is another glyph; the 9-dot line joins across the ninth column, the 8-dot one has none.
    EXPECT_NE(dots(nine, PictureWidth, 5 * 9, 4, 8), dots(eight, 640, 5 * 8, 4, 8));
    const int line = 7;  // the scan line of the horizontal strokes of C4h, C5h and the bar of B3h
    EXPECT_EQ(dots(nine, PictureWidth, 0, CellHeight + line, PictureWidth), std::string(PictureWidth, '#'));
    EXPECT_EQ(dots(eight, 640, 0, CellHeight + line, 640), std::string(640, '#'));
    EXPECT_EQ(dots(nine, PictureWidth, 0, line, 9), "#########");
    EXPECT_EQ(dots(nine, PictureWidth, 4 * 9, line, 9), "...##....");  // B3h keeps its ninth column blank
    EXPECT_EQ(dots(eight, 640, 4 * 8, line, 8), "...##...");

    // Line graphics disabled: no ninth-column repeat even in 9-dot cells.
    SetCharacterDots(9);
    PortIn(0x3DA);
    PortOut(0x3C0, 0x30);
    PortOut(0x3C0, 0x08);
    EXPECT_EQ(dots(RenderScreen(0), PictureWidth, 0, line, 9), "########.");
}

TEST_F(TextRenderer, CursorShapesAndBlink)
{
    // The cursor is drawn in its cell's foreground colour, also over a character.
    PutCell(5, 3, 'o', 0x0C);
    SetCursorCell(2 * 80 + 4);
    struct Case {
        const char* name;
        uint8_t start, end;
        uint64_t frame;
        unsigned lines;
    };
    const Case cases[] = {
        {"power-on shape", 0x06, 0x07, 0, 0x00C0},
        {"ShowCursor", 0x05, 0x06, 0, 0x0060},
        {"HideCursor", 0x26, 0x07, 0, 0},
        {"block", 0x00, 0x0F, 0, 0xFFFF},
        {"start below end", 0x07, 0x06, 0, 0},
        {"end past the cell", 0x0E, 0x1F, 0, 0xC000},
        {"last frame shown", 0x06, 0x07, 7, 0x00C0},
        {"blinked off", 0x06, 0x07, 8, 0},
        {"shown again", 0x06, 0x07, 16, 0x00C0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetCrtc(0x0A, c.start);
        SetCrtc(0x0B, c.end);
        EXPECT_EQ(FilledLines(RenderScreen(c.frame), 5, 3, Colour(0x0C)), c.lines);
        const bool on_screen = (c.start & 0x20) == 0 && (c.start & 0x1F) <= (c.end & 0x1F);
        EXPECT_EQ(RenderPicture(AllTextMemory(), Vga, c.frame, std::vector<uint8_t>(PictureBytes).data()).cursor,
                  on_screen);
    }
    // No other cell shows it.
    SetCrtc(0x0A, 0x00);
    SetCrtc(0x0B, 0x0F);
    const Picture picture = RenderScreen(0);
    int blocks = 0;
    for (int row = 1; row <= ScreenRows; ++row)
        for (int column = 1; column <= ScreenColumns; ++column)
            blocks += FilledLines(picture, column, row, Colour(0x0C)) == 0xFFFF;
    EXPECT_EQ(blocks, 1);
}

TEST_F(TextRenderer, ColoursComeThroughTheAttributePaletteAndTheDac)
{
    PutCell(1, 1, 0xDB, 0x01);  // blue: palette entry 1, DAC entry 1
    PutCell(2, 1, 0xDB, 0x06);  // brown: palette entry 6, DAC entry 20
    // Power-on colours first, then after the program's own DAC writes (six bits to eight).
    EXPECT_EQ(Dot(RenderScreen(0), 0, 0), (Rgb{0, 0, 170}));
    EXPECT_EQ(Dot(RenderScreen(0), 9, 0), (Rgb{170, 85, 0}));
    PortOut(0x3C8, 1);
    for (int v : {63, 21, 42}) PortOut(0x3C9, static_cast<uint8_t>(v));
    PortOut(0x3C8, 20);
    for (int v : {0, 63, 0}) PortOut(0x3C9, static_cast<uint8_t>(v));
    const Picture picture = RenderScreen(0);
    EXPECT_EQ(Dot(picture, 0, 0), (Rgb{255, 85, 170}));
    EXPECT_EQ(Dot(picture, 9, 0), (Rgb{0, 255, 0}));
    // A fade level of 0 leaves the cell black.
    PortOut(0x3C8, 1);
    for (int i = 0; i < 3; ++i) PortOut(0x3C9, 0);
    EXPECT_EQ(Dot(RenderScreen(0), 0, 0), (Rgb{0, 0, 0}));
    // The attribute palette chooses the DAC entry.
    Vga.attribute_palette[1] = 20;
    EXPECT_EQ(Dot(RenderScreen(0), 0, 0), (Rgb{0, 255, 0}));
}

TEST_F(TextRenderer, StartAddressAndPresetRowScanPanTheCanvas)
{
    // Each canvas row a different glyph and colour, so any misplaced scan line shows.
    for (int row = 1; row <= 60; ++row)
        for (int column = 1; column <= ScreenColumns; ++column)
            PutCell(column, row, static_cast<uint8_t>('A' + (row + column) % 26), static_cast<uint8_t>(1 + row % 15));
    const Picture top = RenderScreen(0);
    SetStartCell(25 * 80);
    const Picture below = RenderScreen(0);

    // Scan line 23 of the canvas: row 2 from its eighth scan line.
    SetStartCell(80);
    SetCrtc(0x08, 7);
    const Picture panned = RenderScreen(0);
    std::vector<std::string> first_line(1);
    for (int dot = 0; dot < CellWidth; ++dot) first_line[0] += Dot(panned, dot, 0) == Colour(3) ? '#' : '.';
    EXPECT_EQ(first_line[0], ".##..##..");  // scan line 7 of the "D" in row 2, column 1

    const std::size_t line_bytes = PictureWidth * 3;
    for (int y = 0; y < PictureHeight; ++y) {
        const int canvas_line = 23 + y;
        const uint8_t* expected = canvas_line < PictureHeight
                                      ? top.data() + canvas_line * line_bytes
                                      : below.data() + (canvas_line - PictureHeight) * line_bytes;
        ASSERT_TRUE(std::equal(expected, expected + line_bytes, panned.data() + y * line_bytes)) << "scan line " << y;
    }
}

// A canvas wider than the screen: the offset register spaces the rows, the start address picks the
// column and the pixel panning register moves the picture left by the dots between, the next cell's
// first dots entering at the right. So the picture from dot d of a cell is the cell-aligned picture moved
// d dots left, with the picture one cell on filling in.
TEST_F(TextRenderer, OffsetAndPixelPanningShowAWideCanvasDotByDot)
{
    constexpr int Wide = 160;
    for (int row = 0; row < 30; ++row)
        for (int column = 0; column < Wide; ++column) {
            const std::size_t at = (static_cast<std::size_t>(row) * Wide + column) * 2;
            TextMemory[at] = static_cast<uint8_t>(column % 3 == 0 ? 0xDB : 'A' + (row * 5 + column) % 26);
            TextMemory[at + 1] = static_cast<uint8_t>(0x10 * (column % 7) + 1 + (row + column) % 15);
        }
    for (const int dots : {9, 8}) {
        SCOPED_TRACE(std::to_string(dots) + "-dot characters");
        SetCharacterDots(dots);
        SetCanvasWidth(Wide);
        EXPECT_EQ(Vga.crtc.regs[0x13], Wide / 2);
        const int width = ScreenColumns * dots;
        const std::size_t line_bytes = static_cast<std::size_t>(width) * 3;
        // Row 2 from its fifth scan line, column 9 and the one after it.
        ShowCanvasAt(16 * 2 + 5, static_cast<uint16_t>(9 * dots));
        const Picture at_cell = RenderScreen(0);
        EXPECT_EQ(Dot(at_cell, 0, 0), Colour(1 + (2 + 9) % 15));  // the block of column 9, row 2
        ShowCanvasAt(16 * 2 + 5, static_cast<uint16_t>(10 * dots));
        const Picture next_cell = RenderScreen(0);
        EXPECT_EQ(StartCell(Vga), 2u * Wide + 10);
        for (int pan = 0; pan < dots; ++pan) {
            SCOPED_TRACE("pan " + std::to_string(pan));
            ShowCanvasAt(16 * 2 + 5, static_cast<uint16_t>(9 * dots + pan));
            EXPECT_EQ(StartCell(Vga), 2u * Wide + 9);
            EXPECT_EQ(PanDots(Vga), pan);
            const Picture panned = RenderScreen(0);
            for (int y = 0; y < PictureHeight; ++y) {
                const std::size_t line = static_cast<std::size_t>(y) * line_bytes;
                const std::size_t moved = static_cast<std::size_t>(width - pan) * 3;
                ASSERT_TRUE(std::equal(at_cell.begin() + static_cast<long>(line + pan * 3),
                                       at_cell.begin() + static_cast<long>(line + line_bytes),
                                       panned.begin() + static_cast<long>(line)))
                    << "scan line " << y;
                ASSERT_TRUE(std::equal(next_cell.begin() + static_cast<long>(line + line_bytes - dots * 3),
                                       next_cell.begin() + static_cast<long>(line + line_bytes - (dots - pan) * 3),
                                       panned.begin() + static_cast<long>(line + moved)))
                    << "scan line " << y;
            }
            // A snapshot draws it the same.
            ScreenSnapshot snapshot;
            TakeSnapshot(snapshot);
            Picture from_snapshot(panned.size());
            RenderPicture(snapshot.Cells(), snapshot.vga, 0, from_snapshot.data());
            ASSERT_EQ(from_snapshot, panned);
        }
    }
    // The register values as a VGA takes them: in 9-dot characters 8 is no pan and 0 one dot.
    SetCharacterDots(9);
    ShowCanvasAt(0, 0);
    EXPECT_EQ(Vga.attribute.pixel_panning, 8);
    ShowCanvasAt(0, 1);
    EXPECT_EQ(Vga.attribute.pixel_panning, 0);
    SetCharacterDots(8);
    ShowCanvasAt(0, 1);
    EXPECT_EQ(Vga.attribute.pixel_panning, 1);
    // The width rounds an odd count up to the pair the register counts, and stays within what it holds.
    SetCanvasWidth(133);
    EXPECT_EQ(RowCells(Vga), 134);
    SetCanvasWidth(2000);
    EXPECT_EQ(RowCells(Vga), MaxRowCells);
    SetCanvasWidth(12);
    EXPECT_EQ(RowCells(Vga), 80);
}

// A face loaded into font memory is what the cells show, eight dots and the ninth by the rule; with 512
// characters attribute bit 3 picks the second 256. The ROM face comes back whole.
TEST_F(TextRenderer, ALoadedFaceAndItsTwoCharacterMaps)
{
    std::vector<uint8_t> face(512 * 4, 0);
    face['A' * 4 + 0] = 0xFF;          // map B's "A": a bar on its first line
    face[(256 + 'A') * 4 + 1] = 0x81;  // map A's "A": two dots on its second
    face[0xC4 * 4 + 2] = 0x01;         // a line-graphics character: its eighth dot goes on into the ninth
    PutCell(1, 1, 'A', 0x07);
    PutCell(2, 1, 'A', 0x0F);
    PutCell(3, 1, 0xC4, 0x07);
    const Picture rom = RenderScreen(0);
    LoadFont(face.data(), 512, 4);
    Picture picture = RenderScreen(0);
    EXPECT_EQ(CellPicture(picture, 1, 1, Colour(7))[0], "########.");
    EXPECT_EQ(CellPicture(picture, 1, 1, Colour(7))[4], ".........");  // past the face's four lines
    EXPECT_EQ(CellPicture(picture, 2, 1, Colour(15))[0], ".........");
    EXPECT_EQ(CellPicture(picture, 2, 1, Colour(15))[1], "#......#.");
    EXPECT_EQ(CellPicture(picture, 3, 1, Colour(7))[2], ".......##");
    // One map of 256: bit 3 brightens and picks nothing.
    LoadFont(face.data(), 256, 4);
    EXPECT_EQ(CellPicture(RenderScreen(0), 2, 1, Colour(15))[0], "########.");
    LoadRomFont();
    EXPECT_EQ(RenderScreen(0), rom);
}

TEST_F(TextRenderer, SnapshotDrawsWhatTheMachineShows)
{
    for (int row = 1; row <= 40; ++row)
        for (int column = 1; column <= ScreenColumns; ++column)
            PutCell(column, row, static_cast<uint8_t>(row * 7 + column), static_cast<uint8_t>(row * 13 + column));
    SetStartCell(3 * 80);
    SetCrtc(0x08, 5);
    SetCrtc(0x0A, 0x00);
    SetCursorCell(10 * 80 + 7);
    ScreenSnapshot snapshot;
    TakeSnapshot(snapshot);
    for (uint64_t frame : {0u, 8u, 16u, 24u}) {
        Picture from_snapshot(PictureBytes);
        RenderPicture(snapshot.Cells(), snapshot.vga, frame, from_snapshot.data());
        EXPECT_EQ(from_snapshot, RenderScreen(frame)) << "frame " << frame;
    }

    // What changes the picture, and what does not.
    struct Case {
        const char* name;
        void (*change)();
        bool same;
    };
    const Case cases[] = {
        {"a cell on the screen", [] { PutCell(80, 28, 'z', 0x4F); }, false},
        {"a cell of the row the preset row scan reaches", [] { PutCell(1, 29, 'z', 0x4F); }, false},
        {"a cell out of the display's reach", [] { PutCell(1, 31, 'z', 0x4F); }, true},
        {"a DAC entry",
         [] {
             PortOut(0x3C8, 200);
             PortOut(0x3C9, 1);
         },
         false},
        {"the DAC read index", [] { PortOut(0x3C7, 9); }, true},
        {"the cursor", [] { SetCursorCell(0); }, false},
        {"the blink mode", [] { Vga.attribute.mode_control &= static_cast<uint8_t>(~BlinkEnableBit); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenSnapshot before;
        TakeSnapshot(before);
        c.change();
        ScreenSnapshot after;
        TakeSnapshot(after);
        EXPECT_EQ(SameScreen(before, after), c.same);
    }

    // The start address past the end of the text memory (through its extension register): the rows
    // beyond show blank, live and in a snapshot alike.
    for (int row = CanvasRows - 3; row <= CanvasRows; ++row)
        for (int column = 1; column <= ScreenColumns; ++column) PutCell(column, row, 0xDB, 0x0F);
    ShowCanvasAt(static_cast<uint16_t>((CanvasRows - 4) * 16));
    TakeSnapshot(snapshot);
    Picture from_snapshot(PictureBytes);
    RenderPicture(snapshot.Cells(), snapshot.vga, 0, from_snapshot.data());
    const Picture live = RenderScreen(0);
    EXPECT_EQ(from_snapshot, live);
    EXPECT_EQ(FilledLines(live, 80, 4, Colour(0x0F)), 0xFFFFu);
    EXPECT_EQ(FilledLines(live, 1, 5, Colour(0x00)), 0xFFFFu);
    EXPECT_EQ(FilledLines(live, 80, 25, Colour(0x00)), 0xFFFFu);

    // Cells outside the ones given show blank: the background of colour 0.
    const TextCells first_row = {TextMemory, 0, 80};
    SetCrtc(0x1B, 0);
    SetStartCell(0);
    SetCrtc(0x08, 0);
    Picture picture(PictureBytes);
    RenderPicture(first_row, Vga, 0, picture.data());
    EXPECT_EQ(FilledLines(picture, 1, 2, Colour(0)), 0xFFFFu);
    EXPECT_EQ(FilledLines(picture, 80, 25, Colour(0)), 0xFFFFu);
    EXPECT_NE(FilledLines(picture, 1, 1, Colour(0)), 0xFFFFu);
}

TEST_F(TextRenderer, PngFilesHoldThePicture)
{
    for (int column = 1; column <= ScreenColumns; ++column)
        PutCell(column, 1, static_cast<uint8_t>(0xB0 + column % 48), static_cast<uint8_t>(column));
    char dir_template[] = "/tmp/render-png-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    const std::string path = std::string(dir_template) + "/screen.png";
    ASSERT_TRUE(WriteScreenPng(path, 0));
    std::vector<uint8_t> read;
    int width = 0, height = 0;
    ASSERT_TRUE(ReadPng(path, read, width, height));
    EXPECT_EQ(width, PictureWidth);
    EXPECT_EQ(height, PictureHeight);
    EXPECT_EQ(read, RenderScreen(0));
    std::remove(path.c_str());

    EXPECT_FALSE(WriteScreenPng(std::string(dir_template) + "/missing/screen.png", 0));
    rmdir(dir_template);
}

}  // namespace

// The character height and the lines shown come from the CRTC (09h, 12h with 07h): rows are that many
// lines apart, each drawn from the ROM face of its height, and lines past the display end are blank.
TEST(TextRendererHeights, RowsAreTheCharacterHeightApartInTheLinesShown)
{
    struct Case {
        const char* name;
        int lines, shown;
        const uint8_t* glyph_a;  // the face's glyph of `code`, a byte a line
        int page = 437;          // another's face loaded into font memory
        uint8_t code = 'A';
    };
    auto page_glyph = [](int page, int lines, uint8_t code) { return CodePageGlyphs(page, lines) + code * lines; };
    // The Amiga font's e with an acute (E9h in ISO-8859-1), its eight lines each shown twice.
    const uint8_t amiga_e_acute[16] = {0x0C, 0x0C, 0x10, 0x10, 0x3C, 0x3C, 0x66, 0x66,
                                       0x7E, 0x7E, 0x60, 0x60, 0x3C, 0x3C, 0x00, 0x00};
    const Case cases[] = {
        {"8 lines in 400: 50 rows", 8, 400, Font8x8[0x41]},
        {"14 lines in 350: 25 rows", 14, 350, EgaFont8x14[0x41]},
        {"8 lines in 350: 43 rows and a part", 8, 350, Font8x8[0x41]},
        {"16 lines in 400: mode 3", 16, 400, VgaFont8x16[0x41]},
        // A code page's letter where 437 has another: Cyrillic A, o with a stroke, Greek alpha.
        {"code page 866 in 16 lines", 16, 400, page_glyph(866, 16, 0x80), 866, 0x80},
        {"code page 850 in 14 lines", 14, 350, page_glyph(850, 14, 0x9B), 850, 0x9B},
        {"code page 737 in 8 lines", 8, 350, page_glyph(737, 8, 0x80), 737, 0x80},
        {"code page 852 in 14 lines", 14, 350, page_glyph(852, 14, 0x8A), 852, 0x8A},  // O with double acute
        {"the Amiga's face", 16, 400, amiga_e_acute, AmigaCodePage, 0xE9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        headless::Install();
        SetCrtc(0x0A, 0x20);
        SetCharacterDots(8);
        SetCharacterHeight(c.lines, c.shown);
        if (c.page != 437) {
            ASSERT_TRUE(LoadCodePageFont(c.page, c.lines));
            // The page's own letter, not the one 437 has there.
            const uint8_t* rom = c.lines == 16   ? VgaFont8x16[c.code]
                                 : c.lines == 14 ? EgaFont8x14[c.code]
                                                 : Font8x8[c.code];
            EXPECT_NE(std::memcmp(c.glyph_a, rom, static_cast<std::size_t>(c.lines)), 0);
        }
        EXPECT_EQ(CharacterHeight(Vga), c.lines);
        EXPECT_EQ(DisplayedLines(Vga), c.shown);
        // 'A' in the second row and in every row past the lines shown; bright white on blue everywhere.
        for (int row = 1; row <= 60; ++row)
            for (int column = 1; column <= 80; ++column) PutCell(column, row, row == 2 ? c.code : ' ', 0x1F);
        for (int row = c.shown / c.lines + 1; row <= 60; ++row) PutCell(1, row, 0xDB, 0x1F);
        const Picture picture = RenderScreen(0);
        for (int line = 0; line < c.lines; ++line) {
            std::string want, got;
            for (int dot = 0; dot < 8; ++dot) {
                want += (c.glyph_a[line] >> (7 - dot) & 1) != 0 ? '#' : '.';
                // PictureWidth strides: an 8-dot picture lies in the 720-wide rows as RenderScreen gives it.
                const std::size_t at =
                    (static_cast<std::size_t>(c.lines + line) * 640 + static_cast<std::size_t>(dot)) * 3;
                got += Rgb{picture[at], picture[at + 1], picture[at + 2]} == Colour(0x0F) ? '#' : '.';
            }
            EXPECT_EQ(got, want) << "line " << line;
        }
        // Past the display end nothing is drawn from text memory: the full blocks there do not show.
        const Rgb black{0, 0, 0};
        for (int y = c.shown; y < PictureHeight; ++y) {
            const std::size_t at = static_cast<std::size_t>(y) * 640 * 3;
            EXPECT_EQ((Rgb{picture[at], picture[at + 1], picture[at + 2]}), black) << "line " << y;
        }
    }
    headless::Install();
}
