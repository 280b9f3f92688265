#include "tools/screenc/ScreenSource.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/Cp437.h"

namespace screensource {

namespace {

// Codes that a written legend hands out: on a black background the foreground's hex digit, so that
// plain text reads as itself; every other attribute takes the next free code of the pool.
constexpr std::string_view BlackBackgroundCodes = "0123456789ABCDEF";
constexpr std::string_view CodePool =
    "abcdefghijklmnopqrstuvwxyzGHIJKLMNOPQRSTUVWXYZ.:-=+*%&$@!?~^_;,'\"`/\\()[]{}<>";

bool IsLegendCode(char c) { return c > ' ' && c < 0x7F && c != '#' && c != '|'; }

[[noreturn]] void Fail(const std::string& file, int line, const std::string& problem)
{
    std::string where = file;
    if (line > 0) where += ":" + std::to_string(line);
    throw SourceError(where + ": " + problem);
}

std::string Hex2(unsigned value)
{
    char text[3];
    std::snprintf(text, sizeof text, "%02X", value & 0xFFu);
    return text;
}

std::string CodePointName(char32_t c)
{
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
    return text;
}

std::string_view TrimRight(std::string_view s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

std::string_view TrimLeft(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

std::vector<std::string_view> SplitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The cells of one framed layer row, "|" + 80 cells + "|"; the frame shows where a row ends even when
// its last cells are blanks that an editor would otherwise strip.
std::vector<char32_t> RowCells(std::string_view line, const std::string& file, int line_number,
                               const char* layer, int row)
{
    const std::string row_name = std::string(layer) + " row " + std::to_string(row);
    std::vector<char32_t> cells;
    for (std::size_t i = 1; i < line.size();) {
        char32_t c = 0;
        const std::size_t length = DecodeUtf8(line, i, c);
        if (length == 0) Fail(file, line_number, row_name + ": bytes that are not UTF-8 in column " +
                                                     std::to_string(cells.size() + 1));
        cells.push_back(c);
        i += length;
    }
    if (cells.empty() || cells.back() != U'|')
        Fail(file, line_number, row_name + ": the row must end with \"|\" (nothing may follow it)");
    cells.pop_back();
    if (cells.size() != static_cast<std::size_t>(Columns))
        Fail(file, line_number, row_name + " holds " + std::to_string(cells.size()) + " cells; a row holds " +
                                    std::to_string(Columns));
    return cells;
}

bool IsIdentifier(std::string_view s)
{
    if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
    return std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

std::string Ruler()
{
    std::string ruler = "#";
    for (int column = 1; column <= Columns; ++column) {
        if (column % 10 == 0)
            ruler += static_cast<char>('0' + (column / 10) % 10);
        else
            ruler += column % 5 == 0 ? '+' : '-';
    }
    return ruler;
}

}  // namespace

std::string ColourName(int colour)
{
    static const char* const names[16] = {"black",      "blue",        "green",      "cyan",
                                          "red",        "magenta",     "brown",      "light grey",
                                          "dark grey",  "light blue",  "light green", "light cyan",
                                          "light red",  "light magenta", "yellow",   "white"};
    return names[colour & 15];
}

std::string DescribeAttribute(uint8_t attribute)
{
    std::string text = ColourName(attribute & 0x0F) + " on " + ColourName((attribute >> 4) & 7);
    if (attribute & 0x80) text += ", blinking";
    return text;
}

Picture ParseSource(std::string_view text, const std::string& file_name)
{
    enum class Section { Header, Legend, Glyphs, Attributes };
    Picture picture;
    Section section = Section::Header;
    bool seen_content = false;
    int glyph_rows = 0;
    int attribute_rows = 0;
    std::vector<int> legend_of(256, -1);  // legend index of each code
    std::vector<char32_t> glyph_cells;

    const auto check_rows = [&](int found, const char* layer, int line_number) {
        if (found != picture.rows)
            Fail(file_name, line_number,
                 std::string("the ") + layer + " layer holds " + std::to_string(found) + " rows; the screen has " +
                     std::to_string(picture.rows));
    };

    const std::vector<std::string_view> lines = SplitLines(text);
    int line_number = 0;
    for (std::string_view raw : lines) {
        ++line_number;
        const std::string_view line = TrimRight(raw);
        const std::string_view content = TrimLeft(line);
        const bool is_row = !line.empty() && line.front() == '|';
        if (!is_row && (content.empty() || content.front() == '#')) {
            if (!seen_content) picture.preface.emplace_back(line);
            continue;
        }
        seen_content = true;
        if (is_row) {
            if (section == Section::Glyphs) {
                ++glyph_rows;
                if (glyph_rows > picture.rows)
                    Fail(file_name, line_number,
                         "glyph row " + std::to_string(glyph_rows) + ": the screen has only " +
                             std::to_string(picture.rows) + " rows");
                for (char32_t c : RowCells(line, file_name, line_number, "glyph", glyph_rows)) {
                    if (c == NulGlyph) {
                        glyph_cells.push_back(0);
                        continue;
                    }
                    const int code = UnicodeToCp437(c);
                    if (code < 0)
                        Fail(file_name, line_number,
                             "glyph row " + std::to_string(glyph_rows) + ": " + CodePointName(c) +
                                 " is not a code page 437 glyph");
                    glyph_cells.push_back(static_cast<char32_t>(code));
                }
            } else if (section == Section::Attributes) {
                ++attribute_rows;
                if (attribute_rows > picture.rows)
                    Fail(file_name, line_number,
                         "attribute row " + std::to_string(attribute_rows) + ": the screen has only " +
                             std::to_string(picture.rows) + " rows");
                const std::vector<char32_t> cells = RowCells(line, file_name, line_number, "attribute", attribute_rows);
                for (int column = 1; column <= Columns; ++column) {
                    const char32_t c = cells[column - 1];
                    const int entry = c < 256 ? legend_of[c] : -1;
                    if (entry < 0) {
                        std::string shown = c < 0x80 && c >= ' ' ? std::string("'") + static_cast<char>(c) + "'"
                                                                 : CodePointName(c);
                        Fail(file_name, line_number,
                             "attribute row " + std::to_string(attribute_rows) + ", column " +
                                 std::to_string(column) + ": code " + shown + " is not in the legend");
                    }
                    const std::size_t offset = (static_cast<std::size_t>(attribute_rows - 1) * Columns + column - 1) * 2;
                    picture.bytes[offset + 1] = picture.legend[entry].attribute;
                }
            } else {
                Fail(file_name, line_number, "a layer row outside the \"glyphs\" and \"attributes\" sections");
            }
            continue;
        }

        // A keyword line or a legend entry.
        std::istringstream words{std::string(content)};
        std::string keyword;
        words >> keyword;
        if (keyword == "glyphs" || keyword == "attributes" || keyword == "legend") {
            if (!TrimLeft(content.substr(keyword.size())).empty())
                Fail(file_name, line_number, "nothing may follow \"" + keyword + "\" on its line");
        }
        if (keyword == "legend") {
            if (section != Section::Header) Fail(file_name, line_number, "\"legend\" must come before the layers, once");
            if (picture.name.empty()) Fail(file_name, line_number, "the header lacks \"screen NAME\"");
            if (picture.rows == 0) Fail(file_name, line_number, "the header lacks \"rows N\"");
            picture.bytes.assign(static_cast<std::size_t>(picture.rows) * RowBytes, 0);
            section = Section::Legend;
        } else if (keyword == "glyphs") {
            if (section != Section::Legend) Fail(file_name, line_number, "\"glyphs\" must follow the legend, once");
            section = Section::Glyphs;
        } else if (keyword == "attributes") {
            if (section != Section::Glyphs) Fail(file_name, line_number, "\"attributes\" must follow the glyph layer, once");
            check_rows(glyph_rows, "glyph", line_number);
            section = Section::Attributes;
        } else if (section == Section::Header) {
            std::string value, extra;
            words >> value >> extra;
            if (keyword == "screen") {
                if (!IsIdentifier(value) || !extra.empty())
                    Fail(file_name, line_number, "\"screen\" takes one name that C++ can use, e.g. \"screen BrowserScreen\"");
                picture.name = value;
            } else if (keyword == "rows") {
                const bool digits = !value.empty() && value.size() <= 2 &&
                                    std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
                const int rows = digits ? std::stoi(value) : 0;
                if (rows < 1 || rows > 25 || !extra.empty())
                    Fail(file_name, line_number, "\"rows\" takes a number of rows from 1 to 25");
                picture.rows = rows;
            } else {
                Fail(file_name, line_number, "unknown header line; expected \"screen NAME\", \"rows N\" or \"legend\"");
            }
        } else if (section == Section::Legend) {
            // code, two hex digits, an optional note
            const std::string entry_text(content);
            std::istringstream entry{entry_text};
            std::string code, hex;
            entry >> code >> hex;
            if (code.size() != 1 || !IsLegendCode(code[0]))
                Fail(file_name, line_number,
                     "a legend code is one printable ASCII character other than '#' and '|', found \"" + code + "\"");
            if (hex.size() != 2 || !std::isxdigit(static_cast<unsigned char>(hex[0])) ||
                !std::isxdigit(static_cast<unsigned char>(hex[1])))
                Fail(file_name, line_number, "legend code '" + code + "': the attribute is two hex digits, e.g. 07");
            const auto c = static_cast<unsigned char>(code[0]);
            if (legend_of[c] >= 0) Fail(file_name, line_number, "legend code '" + code + "' is defined twice");
            std::string note;
            std::getline(entry, note);
            legend_of[c] = static_cast<int>(picture.legend.size());
            picture.legend.push_back(LegendEntry{code[0], static_cast<uint8_t>(std::stoi(hex, nullptr, 16)),
                                                 std::string(TrimLeft(note))});
        } else {
            Fail(file_name, line_number, "expected a layer row (\"|\" + 80 cells + \"|\")");
        }
    }

    if (section != Section::Attributes) {
        const char* missing = section == Section::Header   ? "\"legend\", \"glyphs\" and \"attributes\""
                              : section == Section::Legend ? "\"glyphs\" and \"attributes\""
                                                           : "\"attributes\"";
        Fail(file_name, 0, std::string("the source ends before its ") + missing + " section");
    }
    check_rows(attribute_rows, "attribute", line_number);
    for (std::size_t i = 0; i < glyph_cells.size(); ++i) picture.bytes[i * 2] = static_cast<uint8_t>(glyph_cells[i]);
    return picture;
}

void CompleteLegend(Picture& picture)
{
    std::vector<bool> present(256, false);
    for (std::size_t i = 1; i < picture.bytes.size(); i += 2) present[picture.bytes[i]] = true;
    std::vector<bool> spelled(256, false);
    std::string used;
    for (const LegendEntry& entry : picture.legend) {
        spelled[entry.attribute] = true;
        used += entry.code;
    }
    std::size_t pool_next = 0;
    for (int attribute = 0; attribute < 256; ++attribute) {
        if (!present[attribute] || spelled[attribute]) continue;
        char code = 0;
        if (attribute < 16 && used.find(BlackBackgroundCodes[attribute]) == std::string::npos) {
            code = BlackBackgroundCodes[attribute];
        } else {
            while (pool_next < CodePool.size() && used.find(CodePool[pool_next]) != std::string::npos) ++pool_next;
            if (pool_next == CodePool.size())
                throw SourceError(picture.name + ": the picture uses more attributes than a legend has codes");
            code = CodePool[pool_next];
        }
        used += code;
        picture.legend.push_back(LegendEntry{code, static_cast<uint8_t>(attribute),
                                             DescribeAttribute(static_cast<uint8_t>(attribute))});
    }
}

std::string WriteSource(Picture picture)
{
    CompleteLegend(picture);
    std::vector<char> code_of(256, 0);
    // With two codes for one attribute the first one spells it.
    for (auto it = picture.legend.rbegin(); it != picture.legend.rend(); ++it) code_of[it->attribute] = it->code;

    std::string out;
    for (const std::string& line : picture.preface) out += line + "\n";
    out += "screen " + picture.name + "\n";
    out += "rows " + std::to_string(picture.rows) + "\n\n";
    out += "legend\n";
    for (const LegendEntry& entry : picture.legend) {
        out += std::string(1, entry.code) + " " + Hex2(entry.attribute);
        if (!entry.note.empty()) out += "  " + entry.note;
        out += "\n";
    }
    out += "\nglyphs\n" + Ruler() + "\n";
    for (int row = 0; row < picture.rows; ++row) {
        out += "|";
        for (int column = 0; column < Columns; ++column) {
            const uint8_t c = picture.bytes[(static_cast<std::size_t>(row) * Columns + column) * 2];
            AppendUtf8(out, c == 0 ? NulGlyph : Cp437ToUnicode(c));
        }
        out += "|\n";
    }
    out += "\nattributes\n" + Ruler() + "\n";
    for (int row = 0; row < picture.rows; ++row) {
        out += "|";
        for (int column = 0; column < Columns; ++column)
            out += code_of[picture.bytes[(static_cast<std::size_t>(row) * Columns + column) * 2 + 1]];
        out += "|\n";
    }
    return out;
}

std::vector<uint8_t> ToBinaryText(const Picture& picture) { return picture.bytes; }

Picture FromBinaryText(const std::vector<uint8_t>& data, const std::string& name, const std::string& file_name)
{
    std::size_t size = data.size();
    // A SAUCE record, its comment block ("COMNT" + 64 bytes a line) and the end-of-file mark before them.
    static constexpr std::string_view sauce_id = "SAUCE";
    if (size >= 128 && std::equal(sauce_id.begin(), sauce_id.end(), data.end() - 128)) {
        const std::size_t comment_lines = data[size - 128 + 104];
        size -= 128;
        const std::size_t block = 5 + 64 * comment_lines;
        static constexpr std::string_view comment_id = "COMNT";
        if (comment_lines > 0 && size >= block &&
            std::equal(comment_id.begin(), comment_id.end(), data.begin() + static_cast<std::ptrdiff_t>(size - block)))
            size -= block;
        if (size > 0 && data[size - 1] == 0x1A) --size;
    }
    if (size == 0 || size % RowBytes != 0)
        Fail(file_name, 0,
             std::to_string(size) + " bytes of picture are not whole rows of " + std::to_string(RowBytes) + " bytes");
    if (size / RowBytes > 25)
        Fail(file_name, 0, std::to_string(size / RowBytes) + " rows; a screen has at most 25");
    Picture picture;
    picture.name = name;
    picture.rows = static_cast<int>(size / RowBytes);
    picture.bytes.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(size));
    return picture;
}

std::string GenerateImagesCpp(const std::vector<Picture>& pictures)
{
    std::string out =
        "// Generated at build time by screenc from the sources in screen/art; edit those, not this file.\n"
        "#include \"screen/ScreenImages.h\"\n\n"
        "namespace {\n";
    for (const Picture& picture : pictures) {
        out += "\nconst uint8_t " + picture.name + "Bytes[" + std::to_string(picture.bytes.size()) + "] = {\n";
        for (std::size_t i = 0; i < picture.bytes.size(); ++i) {
            if (i % 16 == 0) out += "   ";
            out += " 0x" + Hex2(picture.bytes[i]) + ",";
            if (i % 16 == 15 || i + 1 == picture.bytes.size()) out += "\n";
        }
        out += "};\n";
    }
    out += "\n}  // namespace\n\n";
    for (const Picture& picture : pictures)
        out += "extern const ScreenImage " + picture.name + " = {" + std::to_string(picture.rows) + ", " +
               picture.name + "Bytes};\n";
    return out;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw SourceError(path + ": cannot be read");
    std::ostringstream data;
    data << in.rdbuf();
    return data.str();
}

void WriteFile(const std::string& path, std::string_view data)
{
    // Through a temporary name, so that a failed run never leaves half a file for the build to take.
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) throw SourceError(path + ": cannot be written");
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        if (!out) throw SourceError(path + ": cannot be written");
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) throw SourceError(path + ": cannot be written");
}

}  // namespace screensource
