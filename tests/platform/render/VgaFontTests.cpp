#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "platform/CodePages.h"
#include "platform/Cp437.h"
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

// The code pages' faces, looked up in the ROM fonts by each code's character: every letter has ink and
// none is drawn as a piece of a frame (as a wrong table of characters would have it);
// the full block is the whole cell in every face; the codes in 80h-FFh that all these pages share with
// 437 (the shades and the frames) show as 437 has them.
TEST(CodePageFaces, LettersHaveInkAndAreNoFramePieces)
{
    auto letter = [](char32_t c) {
        return (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7) || (c >= 0x386 && c <= 0x3CE) ||
               (c >= 0x400 && c <= 0x45F) || (c >= 0x5D0 && c <= 0x5EA);
    };
    for (int i = 0; i < FacedCodePageCount(); ++i) {
        const int page = FacedCodePage(i);
        for (const int lines : {16, 14, 8}) {
            SCOPED_TRACE(testing::Message() << "page " << page << ", " << lines << " lines");
            const uint8_t* face = CodePageGlyphs(page, lines);
            ASSERT_NE(face, nullptr);
            auto glyph = [&](int code) { return std::vector<uint8_t>(face + code * lines, face + (code + 1) * lines); };
            std::set<std::vector<uint8_t>> frame_pieces;
            for (int code = 0x80; code < 0x100; ++code) {
                const char32_t c = CodePageToUnicode(page, static_cast<uint8_t>(code));
                if (c >= 0x2500 && c <= 0x259F) frame_pieces.insert(glyph(code));
            }
            for (int code = 0x80; code < 0x100; ++code) {
                const char32_t c = CodePageToUnicode(page, static_cast<uint8_t>(code));
                if (!letter(c)) continue;
                const std::vector<uint8_t> g = glyph(code);
                EXPECT_NE(g, std::vector<uint8_t>(static_cast<std::size_t>(lines), 0)) << "code " << code;
                EXPECT_EQ(frame_pieces.count(g), 0u) << "code " << code << " is drawn as a frame piece";
            }
            EXPECT_EQ(glyph(0xDB), std::vector<uint8_t>(static_cast<std::size_t>(lines), 0xFF));
            for (const int shared : {0xB0, 0xB3, 0xC4, 0xC5})
                EXPECT_EQ(CodePageToUnicode(page, static_cast<uint8_t>(shared)),
                          CodePageToUnicode(437, static_cast<uint8_t>(shared)));
        }
    }
}

// Every page is drawn in the ROM's own design: a code whose character 437 also has (the ASCII range,
// the accented letters 437 carries, the frames, blocks and shades) shows 437's glyph for it, dot for
// dot, in each height, wherever the page puts it; and a code the page leaves undefined is blank.
TEST(CodePageFaces, CharactersThatCodePage437HasAreItsRomGlyphs)
{
    for (int i = 0; i < FacedCodePageCount(); ++i) {
        const int page = FacedCodePage(i);
        for (const int lines : {16, 14, 8}) {
            SCOPED_TRACE(testing::Message() << "page " << page << ", " << lines << " lines");
            const uint8_t* face = CodePageGlyphs(page, lines);
            ASSERT_NE(face, nullptr);
            auto rom = [lines](int code) -> const uint8_t* {
                return lines == 16 ? VgaFont8x16[code] : lines == 14 ? EgaFont8x14[code] : Font8x8[code];
            };
            int shared = 0;
            for (int code = 0; code < 0x100; ++code) {
                const uint8_t* glyph = face + code * lines;
                const std::vector<uint8_t> dots(glyph, glyph + lines);
                const char32_t c = CodePageToUnicode(page, static_cast<uint8_t>(code));
                const int in_437 = UnicodeToCp437(c);
                if (c == U' ' && code != 0x20) {
                    EXPECT_EQ(dots, std::vector<uint8_t>(static_cast<std::size_t>(lines), 0)) << "code " << code;
                } else if (in_437 >= 0) {
                    ++shared;
                    EXPECT_EQ(dots, std::vector<uint8_t>(rom(in_437), rom(in_437) + lines))
                        << "code " << code << " is not 437's " << in_437;
                }
            }
            // The whole lower half and a good part of the upper: the comparison covers the page.
            EXPECT_GE(shared, 160);
        }
    }
}
