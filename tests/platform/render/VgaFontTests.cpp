#include <gtest/gtest.h>

#include <set>

#include "platform/render/VgaFont.h"

namespace {

bool HasInk(const uint16_t (&glyph)[16])
{
    for (uint16_t row : glyph)
        if (row != 0) return true;
    return false;
}

}  // namespace

TEST(VgaFont, EveryCodeHasItsGlyph)
{
    // Only the three blanks of the ROM are empty: NUL, space and the non-breaking space at FFh.
    for (int code = 0; code < 256; ++code) {
        SCOPED_TRACE(code);
        const bool blank = code == 0x00 || code == 0x20 || code == 0xFF;
        EXPECT_EQ(HasInk(VgaFont9x16[code]), !blank);
    }
    // Two glyphs whose shape is known without the font: the full block and the ROM's upper half
    // block of seven scan lines.
    for (int row = 0; row < 16; ++row) {
        EXPECT_EQ(VgaFont9x16[0xDB][row], 0x1FF) << row;
        EXPECT_EQ(VgaFont9x16[0xDF][row], row < 7 ? 0x1FF : 0) << row;
    }
}

TEST(VgaFont, NineDotFaceIsTheEightDotRomWithTheVgaRules)
{
    // The 9-dot face must be the 8-dot ROM drawn by the VGA: the same eight dots, except the glyphs that
    // the VGA BIOS replaces in 9-dot modes, and a ninth dot that repeats the eighth only for C0h-DFh.
    const std::set<int> replaced = {0x1D, 0x30, 0x4D, 0x54, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x6D, 0x76,
                                    0x77, 0x78, 0x91, 0x9B, 0x9D, 0x9E, 0xAB, 0xAC, 0xE8, 0xED};
    for (int code = 0; code < 256; ++code) {
        SCOPED_TRACE(code);
        bool same = true;
        for (int row = 0; row < 16; ++row) {
            const unsigned nine = VgaFont9x16[code][row];
            same = same && (nine >> 1) == VgaFont8x16[code][row];
            const bool line_graphics = code >= 0xC0 && code <= 0xDF;
            EXPECT_EQ(nine & 1, line_graphics ? (nine >> 1) & 1 : 0u) << "row " << row;
        }
        EXPECT_EQ(same, replaced.count(code) == 0);
    }
}
