// Makes a code page's faces (8x16, and 8x14 and 8x8 where there are sources) into a C++ table at build
// time, from the Linux console fonts of Debian's console-data, with the Unicode character of every code
// for the terminal. The program reads no font file at run time.
//
//   pagegen PAGE TABLE_NAME OUTPUT.cpp HEIGHT=SOURCE[,SOURCE...]...
//
// A SOURCE is a PSF font (gzipped or not) or a 9780-byte .cp file (the 8x16, 8x14 and 8x8 faces of one
// page). PATH@N says that the font's glyphs lie at the codes of code page N, PATH@NAME at those of the
// character set iconv calls NAME (ISO-8859-7, ...); a bare PATH is looked up through the PSF's own
// Unicode table. Each code of PAGE takes its glyph from the first source that has it: at
// the same code in a font of PAGE itself, else by the code's Unicode character. Codes 00h-7Fh are the
// characters of code page 437 (the control range as the VGA's pictures), 80h-FFh those of glibc's iconv
// for the page; a code the page leaves undefined shows a source's glyph at that code, or nothing. A code
// no source draws fails the build rather than leaving a hole in the face.
#include <iconv.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Cp437.h"

namespace {

constexpr int Codes = 256;

int Fail(const std::string& message)
{
    std::fprintf(stderr, "pagegen: %s\n", message.c_str());
    return 1;
}

std::string Hex(unsigned value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

// The characters of a set's codes; 0 where the set leaves a code undefined. The codes below 80h are
// those of 437 in a code page, the set's own in another set.
bool PageCharacters(const std::string& name, char32_t (&out)[Codes])
{
    const bool code_page = name.rfind("CP", 0) == 0;
    for (int code = 0; code < 0x80; ++code)
        out[code] = code_page ? Cp437ToUnicode(static_cast<uint8_t>(code)) : static_cast<char32_t>(code);
    iconv_t cd = iconv_open("UTF-32LE", name.c_str());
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

struct Source {
    std::string path;
    std::string charset;  // the set of its codes, or empty: the PSF's Unicode table says
    int height = 0;
    std::vector<uint8_t> glyphs;       // its glyphs (256 or 512) of `height` rows
    std::map<char32_t, int> glyph_of;  // character -> glyph
};

bool ReadAll(const std::string& path, std::vector<uint8_t>& data)
{
    gzFile file = gzopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    uint8_t buffer[65536];
    int got = 0;
    while ((got = gzread(file, buffer, sizeof buffer)) > 0) data.insert(data.end(), buffer, buffer + got);
    const bool ok = got == 0;
    gzclose(file);
    return ok;
}

uint32_t Word32(const std::vector<uint8_t>& d, std::size_t at)
{
    return static_cast<uint32_t>(d[at]) | static_cast<uint32_t>(d[at + 1]) << 8 |
           static_cast<uint32_t>(d[at + 2]) << 16 | static_cast<uint32_t>(d[at + 3]) << 24;
}

// Reads the glyphs of a font of `height` rows, eight dots wide, and its Unicode table.
std::string Load(Source& source, int height)
{
    std::vector<uint8_t> d;
    if (!ReadAll(source.path, d)) return "cannot read " + source.path;
    source.height = height;
    std::vector<std::vector<char32_t>> characters(512);
    if (d.size() == 9780 && !source.charset.empty()) {
        // The page's three faces, each after a 6-byte header: 16 lines, 14 lines, 8 lines.
        const std::size_t at = height == 16   ? 40
                               : height == 14 ? 40 + 4096 + 6
                               : height == 8  ? 40 + 4096 + 3584 + 12
                                              : 0;
        if (at == 0) return source.path + " has no face of " + std::to_string(height) + " lines";
        if (d[at - 6] != height || d[at - 5] != 8) return source.path + " is not laid out as a .cp file";
        source.glyphs.assign(d.begin() + static_cast<long>(at), d.begin() + static_cast<long>(at + 256u * height));
    } else if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) {
        const int mode = d[2], rows = d[3];
        const int count = (mode & 1) != 0 ? 512 : 256;
        if (rows != height)
            return source.path + " has " + std::to_string(rows) + " lines, not " + std::to_string(height);
        const std::size_t table = 4 + static_cast<std::size_t>(count) * rows;
        if (d.size() < table) return source.path + " is cut short";
        source.glyphs.assign(d.begin() + 4, d.begin() + static_cast<long>(table));
        if ((mode & 6) != 0) {
            std::size_t at = table;
            bool sequence = false;
            for (int glyph = 0; glyph < count && at + 1 < d.size(); at += 2) {
                const unsigned value = d[at] | d[at + 1] << 8;
                if (value == 0xFFFF) {
                    ++glyph;
                    sequence = false;
                } else if (value == 0xFFFE) {
                    sequence = true;
                } else if (!sequence) {
                    characters[static_cast<std::size_t>(glyph)].push_back(value);
                }
            }
        }
    } else if (d.size() >= 32 && Word32(d, 0) == 0x864AB572) {
        const uint32_t header = Word32(d, 8), flags = Word32(d, 12), count = Word32(d, 16), bytes = Word32(d, 20);
        const uint32_t rows = Word32(d, 24), width = Word32(d, 28);
        if (rows != static_cast<uint32_t>(height) || width != 8 || bytes != rows || count < 256 || count > 512)
            return source.path + " is not an 8-dot font of " + std::to_string(height) + " lines";
        const std::size_t table = header + static_cast<std::size_t>(count) * bytes;
        if (d.size() < table) return source.path + " is cut short";
        source.glyphs.assign(d.begin() + header, d.begin() + static_cast<long>(table));
        if ((flags & 1) != 0) {
            std::size_t at = table;
            for (uint32_t glyph = 0; glyph < count && at < d.size(); ++glyph) {
                bool sequence = false;
                while (at < d.size() && d[at] != 0xFF) {
                    if (d[at] == 0xFE) {
                        sequence = true;
                        ++at;
                        continue;
                    }
                    const Utf8Char c = DecodeUtf8(d.data() + at, d.size() - at);
                    if (c.status != Utf8Status::Complete) return source.path + " has a broken Unicode table";
                    if (!sequence) characters[glyph].push_back(c.character);
                    at += c.length;
                }
                ++at;
            }
        }
    } else {
        return source.path + " is no PSF font";
    }
    if (!source.charset.empty()) {
        char32_t page[Codes];
        if (!PageCharacters(source.charset, page)) return "iconv knows no character set " + source.charset;
        for (int code = 0; code < Codes; ++code) characters[code] = {page[code]};
    }
    // The first glyph that draws a character is the one kept.
    for (std::size_t glyph = 0; glyph < characters.size(); ++glyph)
        for (const char32_t c : characters[glyph])
            if (c != 0) source.glyph_of.emplace(c, static_cast<int>(glyph));
    return {};
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 5) return Fail("usage: pagegen PAGE TABLE_NAME OUTPUT.cpp HEIGHT=SOURCE[,SOURCE...]...");
    const int page = std::stoi(argv[1]);
    const std::string table_name = argv[2];
    const std::string output_path = argv[3];
    const std::string page_name = "CP" + std::to_string(page);
    char32_t characters[Codes];
    if (!PageCharacters(page_name, characters)) return Fail("iconv knows no code page " + std::to_string(page));

    std::ostringstream out;
    out << "// Generated by tools/fontgen/pagegen for code page " << page << "; do not edit.\n"
        << "// The faces: the Linux console fonts of Debian's console-data (GPL-2), from\n";
    std::ostringstream tables;
    std::map<int, std::string> faces;
    std::set<std::string> named;
    for (int arg = 4; arg < argc; ++arg) {
        const std::string spec = argv[arg];
        const std::size_t equals = spec.find('=');
        if (equals == std::string::npos) return Fail("no HEIGHT= in " + spec);
        const int height = std::stoi(spec.substr(0, equals));
        if (height != 16 && height != 14 && height != 8) return Fail("HEIGHT must be 16, 14 or 8");
        std::vector<Source> sources;
        for (std::size_t from = equals + 1; from <= spec.size();) {
            std::size_t comma = spec.find(',', from);
            if (comma == std::string::npos) comma = spec.size();
            Source source;
            source.path = spec.substr(from, comma - from);
            if (const std::size_t at = source.path.rfind('@'); at != std::string::npos) {
                source.charset = source.path.substr(at + 1);
                if (source.charset.find_first_not_of("0123456789") == std::string::npos) source.charset.insert(0, "CP");
                source.path.resize(at);
            }
            if (const std::string why = Load(source, height); !why.empty()) return Fail(why);
            if (named.insert(source.path).second)
                out << "//   " << source.path.substr(source.path.rfind('/') + 1) << "\n";
            sources.push_back(std::move(source));
            from = comma + 1;
        }
        const std::string name = table_name + "Glyphs" + std::to_string(height);
        tables << "const uint8_t " << name << "[256][" << height << "] = {\n";
        for (int code = 0; code < Codes; ++code) {
            const uint8_t* glyph = nullptr;
            for (const Source& source : sources) {
                if (source.charset == page_name) {
                    glyph = &source.glyphs[static_cast<std::size_t>(code) * height];
                } else if (const auto found = source.glyph_of.find(characters[code]);
                           characters[code] != 0 && found != source.glyph_of.end()) {
                    glyph = &source.glyphs[static_cast<std::size_t>(found->second) * height];
                }
                if (glyph != nullptr) break;
            }
            if (glyph == nullptr && characters[code] != 0)
                return Fail("code " + Hex(static_cast<unsigned>(code), 2) + " (U+" +
                            Hex(static_cast<unsigned>(characters[code]), 4).substr(2) + ") of page " +
                            std::to_string(page) + " is in no source of " + std::to_string(height) + " lines");
            tables << "    {";
            for (int row = 0; row < height; ++row)
                tables << (row ? ", " : "") << Hex(glyph != nullptr ? glyph[row] : 0, 2);
            tables << "},  // " << Hex(static_cast<unsigned>(code), 2) << "\n";
        }
        tables << "};\n";
        faces[height] = "&" + name + "[0][0]";
    }
    out << "#include \"platform/CodePages.h\"\n\nnamespace {\n\n" << tables.str() << "\n}  // namespace\n\n";
    out << "extern const CodePageFace " << table_name << ";\n"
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

    std::ofstream file(output_path, std::ios::binary | std::ios::trunc);
    file << out.str();
    file.close();
    if (!file) return Fail("cannot write " + output_path);
    return 0;
}
