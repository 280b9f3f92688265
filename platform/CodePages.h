// The code pages the machine has faces for beside 437, as DOS's code page switching loaded them into the
// VGA's font memory: each page's faces of 16 lines (the VGA's 25 rows), 14 lines (the EGA's) and 8 lines
// (43 and 50 rows), drawn from the same IBM ROM fonts as 437's, with the Unicode character of every code.
#pragma once

#include <cstdint>

// The page of the Amiga's face: ISO-8859-1 (IBM's 819), 16 lines only, drawn from an Amiga font.
constexpr int AmigaCodePage = 819;

struct CodePageFace {
    int page;
    char32_t unicode[256];    // 00h-1Fh and 7Fh as the pictures of 437; a code the page leaves undefined is U+0020
    const uint8_t* glyphs16;  // 256 glyphs of 16 rows, bit 7 the leftmost dot
    const uint8_t* glyphs14;  // of 14 rows, or null
    const uint8_t* glyphs8;   // of 8 rows, or null
};

// The page's faces; null for 437 (the ROM's own) and for a page without them.
const CodePageFace* FindCodePageFace(int page);
// The glyphs of `lines` rows (16, 14 or 8) of the page; null where it has none.
const uint8_t* CodePageGlyphs(int page, int lines);
// The characters the 256 codes of the page show; a page without faces shows them as 437 does.
const char32_t* CodePageCharacters(int page);
inline char32_t CodePageToUnicode(int page, uint8_t code) { return CodePageCharacters(page)[code]; }
// The pages with faces in the IBM ROM's design (the Amiga's is not one), for those that build a table for each:
// FacedCodePage(0 .. FacedCodePageCount() - 1).
int FacedCodePageCount();
int FacedCodePage(int index);
