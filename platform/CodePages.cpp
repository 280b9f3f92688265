#include "platform/CodePages.h"

#include "platform/Cp437.h"

extern const CodePageFace CodePage737Face, CodePage775Face, CodePage850Face, CodePage852Face, CodePage857Face,
    CodePage860Face, CodePage861Face, CodePage862Face, CodePage863Face, CodePage865Face, CodePage866Face,
    CodePage869Face, AmigaFace;

namespace {

const CodePageFace* const Faces[] = {&CodePage737Face, &CodePage775Face, &CodePage850Face, &CodePage852Face,
                                     &CodePage857Face, &CodePage860Face, &CodePage861Face, &CodePage862Face,
                                     &CodePage863Face, &CodePage865Face, &CodePage866Face, &CodePage869Face};

// 437's characters, as the other pages keep theirs.
struct Cp437Characters {
    char32_t unicode[256];
    Cp437Characters()
    {
        for (int code = 0; code < 256; ++code) unicode[code] = Cp437ToUnicode(static_cast<uint8_t>(code));
    }
};

}  // namespace

int FacedCodePageCount() { return static_cast<int>(sizeof Faces / sizeof Faces[0]); }

int FacedCodePage(int index) { return Faces[index]->page; }

const CodePageFace* FindCodePageFace(int page)
{
    for (const CodePageFace* face : Faces)
        if (face->page == page) return face;
    return page == AmigaCodePage ? &AmigaFace : nullptr;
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

const char32_t* CodePageCharacters(int page)
{
    static const Cp437Characters cp437;
    const CodePageFace* face = page == 437 ? nullptr : FindCodePageFace(page);
    return face != nullptr ? face->unicode : cp437.unicode;
}
