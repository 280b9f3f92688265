#include <gtest/gtest.h>

#include <string>

#include "platform/TerminalCopy.h"
#include "platform/Video.h"
#include "platform/terminal/ScreenWriter.h"

namespace {

void PutCell(int column, int row, uint8_t character, uint8_t attribute)
{
    const std::size_t at = static_cast<std::size_t>(row - 1) * RowBytes + static_cast<std::size_t>(column - 1) * 2;
    TextMemory[at] = character;
    TextMemory[at + 1] = attribute;
}

void SetCrtc(uint8_t index, uint8_t value) { PortOutWord(0x3D4, static_cast<uint16_t>(index | value << 8)); }

std::string CopyOfScreen()
{
    ScreenSnapshot snapshot;
    TakeSnapshot(snapshot);
    return TerminalCopy(snapshot);
}

TEST(TerminalCopy, RowsInColourDownToTheCursor)
{
    ResetVga();
    PutCell(1, 1, 'H', 0x1F);
    PutCell(2, 1, 'i', 0x1F);
    PutCell(3, 1, 0x1B, 0x8C);  // an Esc byte, blinking light red: a glyph, never a control
    PutCell(1, 3, 0xDB, 0x06);
    SetCrtc(0x0E, 0);
    SetCrtc(0x0F, 3 * 80);  // cursor in row 4
    EXPECT_EQ(CopyOfScreen(), "\x1b[0;97;44mHi\x1b[0;91;40;5m\xE2\x86\x90\x1b[0m\n"
                              "\x1b[0m\n"
                              "\x1b[0;33;40m\xE2\x96\x88\x1b[0m\n"
                              "\x1b[0m\n");

    // Without blinking, bit 7 is a bright background; a blank on a coloured background is kept.
    Vga.attribute.mode_control &= static_cast<uint8_t>(~BlinkEnableBit);
    SetCrtc(0x0A, 0x20);  // no cursor: the copy ends with the last row that shows something
    PutCell(1, 1, ' ', 0xF0);
    PutCell(2, 1, ' ', 0x07);
    PutCell(3, 1, ' ', 0x07);
    PutCell(1, 3, ' ', 0x07);
    EXPECT_EQ(CopyOfScreen(), "\x1b[0;30;107m \x1b[0m\n");

    // A start line below the end line shows no cursor either, so its row is not kept.
    SetCrtc(0x0A, 0x08);
    SetCrtc(0x0B, 0x07);
    EXPECT_EQ(CopyOfScreen(), "\x1b[0;30;107m \x1b[0m\n");
}

TEST(TerminalCopy, ShowsTheRowsTheDisplayShows)
{
    ResetVga();
    SetCrtc(0x0A, 0x20);
    PutCell(1, 2, 'b', 0x07);
    PutCell(1, 3, 'c', 0x07);
    PutCell(1, 27, 'z', 0x07);  // the 25th row from row 3
    PutCell(1, 28, 'y', 0x07);  // below the screen
    // Start address at row 2, most of its first row scrolled away: the copy starts with row 3.
    SetCrtc(0x0C, 0);
    SetCrtc(0x0D, 80);
    SetCrtc(0x08, 9);
    const std::string copy = CopyOfScreen();
    EXPECT_EQ(copy.substr(0, 12), "\x1b[0;37;40mc\x1b");
    EXPECT_EQ(copy.find('b'), std::string::npos);
    EXPECT_EQ(copy.find('y'), std::string::npos);
    EXPECT_NE(copy.find("z\x1b[0m\n"), std::string::npos);
    int lines = 0;
    for (char c : copy) lines += c == '\n';
    EXPECT_EQ(lines, 25);
}

// The terminal's frame and the copy left in the terminal show whole rows; both take as their top row the
// VGA's row that fills most of the top row's place. The frame shows 25 rows of a tall face too.
TEST(TerminalCopy, TheFrameAndTheCopyTopTheSameRow)
{
    struct Case {
        int height, preset;
        bool next;  // the row below the start address's is at the top
    };
    const Case cases[] = {{16, 0, false}, {16, 8, false}, {16, 9, true}, {16, 15, true}, {8, 4, false},
                          {8, 5, true},   {7, 3, false},  {7, 4, true},  {1, 0, false},  {32, 17, true}};
    constexpr int StartRow = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "height " << c.height << " preset " << c.preset);
        ResetVga();
        SetCrtc(0x0A, 0x20);
        // Each row says which it is in its first cell.
        for (int row = 1; row <= 60; ++row) PutCell(1, row, static_cast<uint8_t>('A' + row - 1), 0x07);
        SetCharacterHeight(c.height, 400);
        SetCrtc(0x0C, StartRow * 80 >> 8);
        SetCrtc(0x0D, StartRow * 80 & 0xFF);
        SetCrtc(0x08, static_cast<uint8_t>(c.preset));
        const char top = static_cast<char>('A' + StartRow + (c.next ? 1 : 0));

        ScreenSnapshot screen;
        TakeSnapshot(screen, ScreenRows);
        DisplayFrame frame;
        ComposeFrame(screen, true, frame);
        EXPECT_EQ(frame.cells[0][0].code, top);
        EXPECT_EQ(frame.cells[ScreenRows - 1][0].code, top + ScreenRows - 1);

        // Each row of the copy: its colours, then its one glyph.
        const std::string copy = CopyOfScreen();
        std::string firsts;
        for (std::size_t line = 0; line < copy.size(); line = copy.find('\n', line) + 1)
            firsts += copy[copy.find('m', line) + 1];
        // The VGA's 400 lines hold 25 rows of up to 16 lines, 13 (the last in part) of 32.
        std::string rows;
        for (int row = 0; row < (c.height <= 16 ? ScreenRows : 13); ++row) rows += static_cast<char>(top + row);
        EXPECT_EQ(firsts, rows);
    }
}

}  // namespace
