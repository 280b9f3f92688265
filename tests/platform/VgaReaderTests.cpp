#include <gtest/gtest.h>

#include "platform/VgaReader.h"

namespace {

// Every back-end draws the cursor by this one rule, so a copy of the screen cannot disagree with the picture.
TEST(VgaReader, CursorShownOnlyWithBit5ClearAndStartNotBelowTheClippedEnd)
{
    struct Row {
        const char* name;
        uint8_t start, end;
        bool shown;
        int first, last;
    };
    const Row rows[] = {
        {"the DOS underline", 0x06, 0x07, true, 6, 7},
        {"one scan line", 0x05, 0x05, true, 5, 5},
        {"bit 5 turns it off", 0x26, 0x07, false, 6, 7},
        {"start below end shows none", 0x08, 0x07, false, 8, 7},
        {"end past the cell is clipped to it", 0x0E, 0x1F, true, 14, 15},
        {"start past the cell shows none", 0x10, 0x1F, false, 16, 15},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VgaState vga;
        vga.crtc.regs[0x0A] = row.start;
        vga.crtc.regs[0x0B] = row.end;
        vga.crtc.regs[0x0E] = 0x12;
        vga.crtc.regs[0x0F] = 0x34;
        const TextCursor cursor = CursorOf(vga);
        EXPECT_EQ(cursor.shown, row.shown);
        EXPECT_EQ(cursor.first_line, row.first);
        EXPECT_EQ(cursor.last_line, row.last);
        EXPECT_EQ(cursor.cell, 0x1234u);
    }
}

TEST(VgaReader, StartAddressTakesTheExtensionRegisterAndPresetRowScanFiveBits)
{
    VgaState vga;
    vga.crtc.regs[0x1B] = 0xF1;  // only bits 0-3 carry address bits
    vga.crtc.regs[0x0C] = 0x23;
    vga.crtc.regs[0x0D] = 0x45;
    vga.crtc.regs[0x08] = 0xE7;
    EXPECT_EQ(StartCell(vga), 0x12345u);
    EXPECT_EQ(PresetRowScan(vga), 7);
}

TEST(VgaReader, AttributeColoursWithAndWithoutBlinking)
{
    VgaState vga;
    CellColours look = ColoursOf(vga, 0xCE);
    EXPECT_EQ(look.fg, 0x0E);
    EXPECT_EQ(look.bg, 0x04);
    EXPECT_TRUE(look.blinks);
    vga.attribute.mode_control &= static_cast<uint8_t>(~BlinkEnableBit);
    look = ColoursOf(vga, 0xCE);
    EXPECT_EQ(look.bg, 0x0C);
    EXPECT_FALSE(look.blinks);
}

TEST(VgaReader, DacSixBitsScaleToEightThroughTheAttributePalette)
{
    VgaState vga;
    vga.attribute_palette[3] = 200;
    vga.dac.rgb[200][0] = 63;
    vga.dac.rgb[200][1] = 21;
    vga.dac.rgb[200][2] = 0xFF;  // the upper two bits are not part of the entry
    uint8_t rgb[3];
    ColourRgb(vga, 3, rgb);
    EXPECT_EQ(rgb[0], 255);
    EXPECT_EQ(rgb[1], 85);
    EXPECT_EQ(rgb[2], 255);
}

TEST(VgaReader, VgaColoursInTheTerminalsOrder)
{
    // blue, green, cyan, red, magenta, brown as VGA 1-6; the terminal counts red 1, green 2, blue 4.
    const uint8_t expected[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    for (uint8_t colour = 0; colour < 16; ++colour) EXPECT_EQ(AnsiColour(colour), expected[colour]) << int(colour);
}

TEST(VgaReader, BlinkPhasesInFrames)
{
    EXPECT_TRUE(CharacterBlinkVisible(0));
    EXPECT_TRUE(CharacterBlinkVisible(15));
    EXPECT_FALSE(CharacterBlinkVisible(16));
    EXPECT_TRUE(CharacterBlinkVisible(32));
    EXPECT_TRUE(CursorBlinkVisible(7));
    EXPECT_FALSE(CursorBlinkVisible(8));
}

TEST(VgaReader, CellsOutsideTheRangeAreBlank)
{
    const uint8_t bytes[4] = {'A', 0x1F, 'B', 0x2E};
    const TextCells cells{bytes, 10, 2};
    uint8_t character = 1, attribute = 1;
    cells.At(11, character, attribute);
    EXPECT_EQ(character, 'B');
    EXPECT_EQ(attribute, 0x2E);
    for (uint32_t outside : {9u, 12u}) {
        cells.At(outside, character, attribute);
        EXPECT_EQ(character, 0);
        EXPECT_EQ(attribute, 0);
    }
}

}  // namespace
