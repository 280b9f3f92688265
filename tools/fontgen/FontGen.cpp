// Rasterises the IBM ROM fonts of Debian's fonts-pc (the VGA's 8x16 or 9x16, the EGA's 8x14, the 8x8 of
// the 50- and 43-row modes) into C++ glyph tables at build time, so the program carries the real ROM
// glyphs without reading any font file at run time. The outlines are drawn on the pixel grid they were
// made for, so monochrome rendering at the cell's height gives the ROM bits exactly.
//
//   fontgen FONT.ttf WIDTH HEIGHT TABLE_NAME OUTPUT.cpp
//       the ROM face of code page 437;
//   fontgen --page PAGE TABLE_NAME OUTPUT.cpp HEIGHT=FONT.ttf...
//       the faces of another code page (8 dots wide, of 16, 14 or 8 lines) from the same fonts, with the
//       Unicode character of every code for the terminal.
//
// Every code is looked up by its Unicode character: 437's glyphs for the ROM face (the control range as
// the VGA's pictures); for another page, 437's for 00h-7Fh and glibc iconv's characters of the page for
// 80h-FFh, so each page is drawn in the ROM's own design. A code the font lacks, or a glyph that does
// not fit the WIDTH x HEIGHT cell, fails the build rather than leaving a hole in the table; a code the
// page leaves undefined is blank. The Amiga's page (819, ISO-8859-1) is drawn from its own font, by
// Latin-1 character throughout.
#include <iconv.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "platform/CodePages.h"
#include "platform/Cp437.h"

namespace {

constexpr int Codes = 256;
constexpr int Latin1Page = AmigaCodePage;
constexpr int MaxCellHeight = 16;

using Rows = uint16_t[Codes][MaxCellHeight];

int Fail(const std::string& message)
{
    std::fprintf(stderr, "fontgen: %s\n", message.c_str());
    return 1;
}

std::string Hex(unsigned value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

std::string Named(int code, char32_t unicode)
{
    return "code " + Hex(static_cast<unsigned>(code), 2) + " (U+" + Hex(static_cast<unsigned>(unicode), 4).substr(2) +
           ")";
}

// Draws the glyph of every character into rows (bit WIDTH-1 the leftmost dot, as in the ROM); a code
// whose character is 0 stays blank. A font whose dots are DOT_ASPECT times as tall as wide is drawn
// that much wider, so each of its dots is one dot of the cell. Returns why it cannot, or nothing.
std::string Rasterise(const std::string& font_path, int width, int height, const char32_t (&characters)[Codes],
                      Rows& rows, int dot_aspect = 1)
{
    FT_Library library;
    if (FT_Init_FreeType(&library) != 0) return "FreeType does not start";
    FT_Face face;
    if (FT_New_Face(library, font_path.c_str(), 0, &face) != 0) {
        FT_Done_FreeType(library);
        return "cannot open " + font_path;
    }
    std::string why = [&]() -> std::string {
        // The em may be taller than the cell (the EGA face's is 16 pixels for 14 lines): the font's
        // ascender and descender span the cell, so the em is sized from them.
        const int span = face->ascender - face->descender;
        if (span <= 0) return font_path + " has no ascender and descender";
        const auto em_pixels = static_cast<FT_UInt>((height * face->units_per_EM + span / 2) / span);
        if (FT_Set_Pixel_Sizes(face, em_pixels * static_cast<FT_UInt>(dot_aspect), em_pixels) != 0)
            return "cannot size the font to " + std::to_string(height) + " pixels";
        const int baseline = static_cast<int>(face->size->metrics.ascender >> 6);
        for (int code = 0; code < Codes; ++code) {
            const char32_t unicode = characters[code];
            for (int row = 0; row < MaxCellHeight; ++row) rows[code][row] = 0;
            if (unicode == 0) continue;
            const FT_UInt glyph = FT_Get_Char_Index(face, unicode);
            const std::string what = Named(code, unicode);
            if (glyph == 0) return what + " is not in " + font_path;
            if (FT_Load_Glyph(face, glyph, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) != 0)
                return what + " does not render";
            const FT_GlyphSlot slot = face->glyph;
            if ((slot->advance.x >> 6) != width) return what + " is not " + std::to_string(width) + " dots wide";
            const FT_Bitmap& bitmap = slot->bitmap;
            for (unsigned y = 0; y < bitmap.rows; ++y) {
                for (unsigned x = 0; x < bitmap.width; ++x) {
                    const uint8_t byte = bitmap.buffer[static_cast<long>(y) * bitmap.pitch + x / 8];
                    if (((byte >> (7 - x % 8)) & 1) == 0) continue;
                    const int row = baseline - slot->bitmap_top + static_cast<int>(y);
                    const int column = slot->bitmap_left + static_cast<int>(x);
                    if (row < 0 || row >= height || column < 0 || column >= width)
                        return what + " reaches outside its cell";
                    rows[code][row] = static_cast<uint16_t>(rows[code][row] | (1u << (width - 1 - column)));
                }
            }
        }
        return {};
    }();
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return why;
}

void WriteRows(std::ostream& out, const Rows& rows, int width, int height)
{
    for (int code = 0; code < Codes; ++code) {
        out << "    {";
        for (int row = 0; row < height; ++row) out << (row ? ", " : "") << Hex(rows[code][row], width == 8 ? 2 : 3);
        out << "},  // " << Hex(static_cast<unsigned>(code), 2) << "\n";
    }
}

std::string Licence(const std::string& fonts)
{
    return "// Generated by tools/fontgen from " + fonts +
           "; do not edit.\n"
           "// The font: \"Ultimate Oldschool PC Font Pack\" (c) 2015-2016 VileR, CC BY-SA 4.0,\n"
           "// as packaged by Debian's fonts-pc.\n";
}

bool WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    return static_cast<bool>(file);
}

// The characters of a code page (ISO-8859-1's for the Amiga's page): 437's below 80h, glibc iconv's CPnnn from 80h on;
// 0 where iconv leaves a code undefined. False when iconv does not know the page.
bool PageCharacters(int page, char32_t (&out)[Codes])
{
    if (page == Latin1Page) {
        // ISO-8859-1 as the Amiga has it: ASCII and A0h-FFh, the control codes blank.
        for (int code = 0; code < Codes; ++code)
            out[code] = (code >= 0x20 && code < 0x7F) || code >= 0xA0 ? static_cast<char32_t>(code) : 0;
        return true;
    }
    for (int code = 0; code < 0x80; ++code) out[code] = Cp437ToUnicode(static_cast<uint8_t>(code));
    iconv_t cd = iconv_open("UTF-32LE", ("CP" + std::to_string(page)).c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    for (int code = 0x80; code < Codes; ++code) {
        char in = static_cast<char>(code);
        char result[8];
        char* in_at = &in;
        std::size_t in_left = 1;
        char* out_at = result;
        std::size_t out_left = sizeof result;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        out[code] = 0;
        if (iconv(cd, &in_at, &in_left, &out_at, &out_left) == static_cast<std::size_t>(-1)) continue;
        if (sizeof result - out_left != 4) continue;
        uint32_t c = 0;
        std::memcpy(&c, result, 4);
        out[code] = static_cast<char32_t>(c);
    }
    iconv_close(cd);
    return true;
}

int RomFace(int argc, char** argv)
{
    if (argc != 6) return Fail("usage: fontgen FONT.ttf WIDTH HEIGHT TABLE_NAME OUTPUT.cpp");
    const std::string font_path = argv[1];
    const int width = std::stoi(argv[2]);
    const int height = std::stoi(argv[3]);
    const std::string table_name = argv[4];
    const std::string output_path = argv[5];
    if (width != 8 && width != 9) return Fail("WIDTH must be 8 or 9");
    if (height < 1 || height > MaxCellHeight) return Fail("HEIGHT must be 1 to 16");

    char32_t characters[Codes];
    for (int code = 0; code < Codes; ++code) characters[code] = Cp437ToUnicode(static_cast<uint8_t>(code));
    static Rows rows;
    if (const std::string why = Rasterise(font_path, width, height, characters, rows); !why.empty()) return Fail(why);

    std::ostringstream out;
    out << Licence(font_path) << "#include \"platform/render/VgaFont.h\"\n\n"
        << "const " << (width == 8 ? "uint8_t " : "uint16_t ") << table_name << "[256][" << height << "] = {\n";
    WriteRows(out, rows, width, height);
    out << "};\n";
    if (!WriteFile(output_path, out.str())) return Fail("cannot write " + output_path);
    return 0;
}

int PageFaces(int argc, char** argv)
{
    if (argc < 6) return Fail("usage: fontgen --page PAGE TABLE_NAME OUTPUT.cpp HEIGHT=FONT.ttf...");
    const int page = std::stoi(argv[2]);
    const std::string table_name = argv[3];
    const std::string output_path = argv[4];
    char32_t characters[Codes];
    if (!PageCharacters(page, characters)) return Fail("iconv knows no code page " + std::to_string(page));

    std::ostringstream tables;
    std::map<int, std::string> faces;
    std::string fonts;
    for (int arg = 5; arg < argc; ++arg) {
        const std::string face_argument = argv[arg];
        const std::size_t equals = face_argument.find('=');
        if (equals == std::string::npos) return Fail("no HEIGHT= in " + face_argument);
        const int height = std::stoi(face_argument.substr(0, equals));
        if (height != 16 && height != 14 && height != 8) return Fail("HEIGHT must be 16, 14 or 8");
        const std::string font_path = face_argument.substr(equals + 1);
        static Rows rows;
        // The Amiga's font is an 8x8 design of dots twice as tall as wide: drawn at its own 8 lines, each
        // line twice, as the Amiga's interlaced screens show it, since FreeType leaves it ragged at 16.
        const bool amiga = page == Latin1Page && height == 16;
        const int drawn = amiga ? 8 : height;
        if (const std::string why = Rasterise(font_path, 8, drawn, characters, rows, amiga ? 2 : 1); !why.empty())
            return Fail("code page " + std::to_string(page) + ": " + why);
        if (drawn != height)
            for (auto& glyph : rows)
                for (int row = height - 1; row >= 0; --row) glyph[row] = glyph[row / 2];
        const std::string name = table_name + "Glyphs" + std::to_string(height);
        tables << "const uint8_t " << name << "[256][" << height << "] = {\n";
        WriteRows(tables, rows, 8, height);
        tables << "};\n";
        faces[height] = "&" + name + "[0][0]";
        fonts += (fonts.empty() ? "" : ", ") + font_path.substr(font_path.rfind('/') + 1);
    }

    std::ostringstream out;
    const std::string source = fonts + " for code page " + std::to_string(page);
    out << (page == Latin1Page ? "// Generated by tools/fontgen from " + source +
                                     "; do not edit.\n// The font: Debian's fonts-amiga, SIL Open Font License 1.1.\n"
                               : Licence(source))
        << "#include \"platform/CodePages.h\"\n\n"
        << "namespace {\n\n"
        << tables.str() << "\n}  // namespace\n\n"
        << "extern const CodePageFace " << table_name << ";\n"
        << "const CodePageFace " << table_name << " = {\n    " << page << ",\n    {";
    for (int code = 0; code < Codes; ++code) {
        // An undefined code reads as a blank in the terminal.
        const char32_t c = characters[code] != 0 ? characters[code] : U' ';
        out << (code % 8 == 0 ? "\n        " : " ") << "U'\\x" << std::hex << static_cast<unsigned>(c) << std::dec
            << "',";
    }
    out << "\n    },\n";
    for (const int height : {16, 14, 8}) out << "    " << (faces.count(height) ? faces[height] : "nullptr") << ",\n";
    out << "};\n";
    if (!WriteFile(output_path, out.str())) return Fail("cannot write " + output_path);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--page") == 0) return PageFaces(argc, argv);
    return RomFace(argc, argv);
}
