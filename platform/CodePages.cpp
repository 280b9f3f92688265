#include "platform/CodePages.h"

#include "platform/Cp437.h"

extern const CodePageFace CodePage737Face, CodePage775Face, CodePage850Face, CodePage852Face, CodePage857Face,
    CodePage860Face, CodePage861Face, CodePage862Face, CodePage863Face, CodePage865Face, CodePage866Face,
    CodePage869Face;

namespace {

const CodePageFace* const Faces[] = {&CodePage737Face, &CodePage775Face, &CodePage850Face, &CodePage852Face,
                                     &CodePage857Face, &CodePage860Face, &CodePage861Face, &CodePage862Face,
                                     &CodePage863Face, &CodePage865Face, &CodePage866Face, &CodePage869Face};

}  // namespace

const int FacedCodePages[] = {737, 775, 850, 852, 857, 860, 861, 862, 863, 865, 866, 869};
const int FacedCodePageCount = sizeof FacedCodePages / sizeof FacedCodePages[0];

const CodePageFace* FindCodePageFace(int page)
{
    for (const CodePageFace* face : Faces)
        if (face->page == page) return face;
    return nullptr;
}

const uint8_t* CodePageGlyphs(int page, int lines)
{
    const CodePageFace* face = FindCodePageFace(page);
    if (face == nullptr) return nullptr;
    switch (lines) {
    case 16: return face->glyphs16;
    case 14: return face->glyphs14;
    case 8: return face->glyphs8;
    default: return nullptr;
    }
}

char32_t CodePageToUnicode(int page, uint8_t code)
{
    if (page == 437) return Cp437ToUnicode(code);
    const CodePageFace* face = FindCodePageFace(page);
    return face != nullptr ? face->unicode[code] : Cp437ToUnicode(code);
}
