#include <gtest/gtest.h>

#include <string>

#include "platform/Video.h"
#include "platform/terminal/TerminalCopy.h"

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
    EXPECT_EQ(CopyOfScreen(),
              "\x1b[0;97;44mHi\x1b[0;91;40;5m\xE2\x86\x90\x1b[0m\n"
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

}  // namespace
