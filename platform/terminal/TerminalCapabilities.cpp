#include "platform/terminal/TerminalCapabilities.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cstring>
#include <string_view>

#include "platform/CodePages.h"
#include "platform/CommandLine.h"
#include "platform/Cp437.h"

namespace {

bool EndsWith(std::string_view text, std::string_view tail)
{
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// What stands in for a glyph no set holds: the nearest ASCII letter or shape.
constexpr char LowStandIns[33] = " oo*****#o#oodd*><|!PS_|^v><L-^v";
constexpr char HighStandIns[129] = "CueaaaaceeeiiiAA"
                                   "EaAooouuyOUcLYPf"
                                   "aiounNao?--24!<>"
                                   ".:#|++++++|+++++"
                                   "++++-++++++++=++"
                                   "+++++++++++#_[]\""
                                   "aBGpSsutFTOd8fen"
                                   "=+><()/~o..vn2# ";

char StandIn(uint8_t code)
{
    if (code < 0x20) return LowStandIns[code];
    if (code == 0x7F) return '^';
    if (code >= 0x80) return HighStandIns[code - 0x80];
    return static_cast<char>(code);
}

// CP437 codes and the VT100 line-drawing letters that draw them, best first. The double and mixed
// lines have only the single ones there: the shape of a frame matters more than its weight.
struct LineDrawing {
    uint8_t code;
    const char* letters;
};
constexpr LineDrawing LineDrawings[] = {
    {0xB0, "ha"}, {0xB1, "a"}, {0xB2, "a"}, {0xDB, "0"}, {0xB3, "x"}, {0xBA, "x"}, {0xC4, "q"}, {0xCD, "q"},
    {0xDA, "l"},  {0xC9, "l"}, {0xD5, "l"}, {0xD6, "l"}, {0xBF, "k"}, {0xBB, "k"}, {0xB8, "k"}, {0xB7, "k"},
    {0xC0, "m"},  {0xC8, "m"}, {0xD4, "m"}, {0xD3, "m"}, {0xD9, "j"}, {0xBC, "j"}, {0xBE, "j"}, {0xBD, "j"},
    {0xC3, "t"},  {0xCC, "t"}, {0xC6, "t"}, {0xC7, "t"}, {0xB4, "u"}, {0xB9, "u"}, {0xB5, "u"}, {0xB6, "u"},
    {0xC1, "v"},  {0xCA, "v"}, {0xCF, "v"}, {0xD0, "v"}, {0xC2, "w"}, {0xCB, "w"}, {0xD1, "w"}, {0xD2, "w"},
    {0xC5, "n"},  {0xCE, "n"}, {0xD8, "n"}, {0xD7, "n"}, {0xF8, "f"}, {0xF1, "g"}, {0xF9, "~"}, {0xFA, "~"},
    {0xF3, "y"},  {0xF2, "z"}, {0xE3, "{"}, {0x9C, "}"}, {0x04, "`"}, {0x1A, "+"}, {0x1B, ","}, {0x18, "-"},
    {0x19, "."},
};

// What the terminal sends for a VT100 line-drawing letter, from acsc; 0 when it has none. A control
// byte or DEL there is never trusted.
char AcsByte(const std::string& acsc, char letter)
{
    for (std::size_t i = 0; i + 1 < acsc.size(); i += 2) {
        if (acsc[i] != letter) continue;
        const auto b = static_cast<uint8_t>(acsc[i + 1]);
        return b >= 0x20 && b < 0x7F ? acsc[i + 1] : '\0';
    }
    return 0;
}

// A character in codeset: the bytes iconv gives, when it gives them without a control among them.
bool InCodeset(iconv_t cd, char32_t c, GlyphBytes& out)
{
    const uint32_t in_word = static_cast<uint32_t>(c);
    char in[4];
    std::memcpy(in, &in_word, sizeof in);
    char result[16];
    char* in_at = in;
    std::size_t in_left = sizeof in;
    char* out_at = result;
    std::size_t out_left = sizeof result;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &in_at, &in_left, &out_at, &out_left) == static_cast<std::size_t>(-1)) return false;
    // A stateful set would need its shift back: such a set shifts through escapes, refused below.
    if (iconv(cd, nullptr, nullptr, &out_at, &out_left) == static_cast<std::size_t>(-1)) return false;
    const std::size_t length = sizeof result - out_left;
    if (length == 0 || length > sizeof out.bytes) return false;
    for (std::size_t i = 0; i < length; ++i) {
        const auto b = static_cast<uint8_t>(result[i]);
        if (b < 0x20 || b == 0x7F) return false;
        if (length == 1 && b >= 0x80 && b < 0xA0) return false;  // a C1 control in an 8-bit set
    }
    std::memcpy(out.bytes, result, length);
    out.length = static_cast<uint8_t>(length);
    out.line_drawing = false;
    return true;
}

}  // namespace

ColourMode ChooseColourMode(const char* term, const char* colorterm, const TerminfoFacts& facts)
{
    const std::string_view t = term != nullptr ? term : "";
    const std::string_view ct = colorterm != nullptr ? colorterm : "";
    // The console reduces 24-bit colours to its 16, but lets a program set what those 16 are.
    if (t == "linux") return ColourMode::LinuxConsole;
    if (ct == "truecolor" || ct == "24bit" || EndsWith(t, "-direct") || facts.direct_colour) return ColourMode::Direct;
    // A terminal nobody described is taken for the xterm-like most are.
    if (!facts.found || facts.colours >= 256) return ColourMode::Palette256;
    if (facts.colours >= 16) return ColourMode::Fixed16;
    if (facts.colours >= 8) return ColourMode::Fixed8;
    return ColourMode::Monochrome;
}

ScrollMethod ChooseScrollMethod(const TerminfoFacts& facts)
{
    // Only the forms every terminal of the kind understands; anything else is drawn row by row.
    if (!facts.found) return ScrollMethod::DeleteInsertLines;
    if (facts.region_sample != "\x1b[1;25r") return ScrollMethod::None;
    if (facts.delete_lines_3 == "\x1b[3M" && facts.insert_lines_3 == "\x1b[3L") return ScrollMethod::DeleteInsertLines;
    if (facts.scroll_up_3 == "\x1b[3S" && facts.scroll_down_3 == "\x1b[3T") return ScrollMethod::ScrollUpDown;
    if (facts.index_line == "\n" && facts.reverse_index_line == "\x1bM") return ScrollMethod::IndexLines;
    return ScrollMethod::None;
}

bool IsUtf8(const std::string& codeset)
{
    std::string folded;
    for (char c : codeset)
        if (c != '-' && c != '_') folded += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return folded == "UTF8";
}

bool ChooseCodeset(const char* charset_override, const std::string& locale_codeset, std::string& codeset,
                   std::string& why)
{
    if (charset_override == nullptr || *charset_override == '\0') {
        codeset = locale_codeset.empty() ? "ANSI_X3.4-1968" : locale_codeset;
        return true;
    }
    const std::string wanted = charset_override;
    if (!IsUtf8(wanted)) {
        iconv_t cd = iconv_open(wanted.c_str(), "UTF-32LE");
        if (cd == reinterpret_cast<iconv_t>(-1)) {
            why = ProgramName() + ": KELVANE_CHARSET names a character set this system does not know: \"" +
                  EscapeControls(wanted) + "\"";
            return false;
        }
        iconv_close(cd);
    }
    codeset = wanted;
    return true;
}

void BuildGlyphs(const std::string& codeset, const TerminfoFacts& facts, TerminalCapabilities& caps)
{
    caps.codeset = codeset;
    caps.utf8 = IsUtf8(codeset);
    caps.enter_line_drawing = facts.enter_acs;
    caps.leave_line_drawing = facts.leave_acs;
    caps.enable_line_drawing = facts.enable_acs;
    iconv_t cd = caps.utf8 ? reinterpret_cast<iconv_t>(-1) : iconv_open(codeset.c_str(), "UTF-32LE");
    const bool acs_usable = !facts.enter_acs.empty() && !facts.leave_acs.empty();
    // The glyph of a character: itself in the terminal's set, else as the CP437 code that shows it
    // (code) is drawn: through the line-drawing set, else by its ASCII stand-in.
    auto glyph_of = [&](char32_t c, int code, GlyphBytes& glyph) {
        if (caps.utf8) {
            std::string utf8;
            AppendUtf8(utf8, c);
            std::memcpy(glyph.bytes, utf8.data(), utf8.size());
            glyph.length = static_cast<uint8_t>(utf8.size());
            glyph.line_drawing = false;
            return;
        }
        if (c < 0x7F && c >= 0x20) {
            glyph.bytes[0] = static_cast<char>(c);
            glyph.length = 1;
            return;
        }
        if (cd != reinterpret_cast<iconv_t>(-1) && InCodeset(cd, c, glyph)) return;
        if (acs_usable && code >= 0) {
            for (const LineDrawing& entry : LineDrawings) {
                if (entry.code != code) continue;
                for (const char* letter = entry.letters; *letter != '\0'; ++letter) {
                    if (const char b = AcsByte(facts.acsc, *letter); b != 0) {
                        glyph.bytes[0] = b;
                        glyph.length = 1;
                        glyph.line_drawing = true;
                        return;
                    }
                }
            }
        }
        glyph.bytes[0] = code >= 0 ? StandIn(static_cast<uint8_t>(code)) : '?';
        glyph.length = 1;
        glyph.line_drawing = false;
    };
    for (int code = 0; code < 256; ++code)
        glyph_of(Cp437ToUnicode(static_cast<uint8_t>(code)), code, caps.glyphs[static_cast<std::size_t>(code)]);
    caps.page_glyphs.clear();
    // The ROM-designed pages, then the Amiga's.
    for (int i = 0; i <= FacedCodePageCount(); ++i) {
        const int page = i < FacedCodePageCount() ? FacedCodePage(i) : AmigaCodePage;
        caps.page_glyphs.emplace_back(page, std::array<GlyphBytes, 256>{});
        for (int code = 0; code < 256; ++code) {
            const char32_t c = CodePageToUnicode(page, static_cast<uint8_t>(code));
            glyph_of(c, UnicodeToCp437(c), caps.page_glyphs.back().second[static_cast<std::size_t>(code)]);
        }
    }
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
}

const std::array<GlyphBytes, 256>& GlyphsOfPage(const TerminalCapabilities& caps, int page)
{
    for (const auto& [known, glyphs] : caps.page_glyphs)
        if (known == page) return glyphs;
    return caps.glyphs;
}

std::string LocaleCodeset()
{
    locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    // A locale that is not installed is the C locale: ASCII, as the C library itself would write.
    if (locale == static_cast<locale_t>(nullptr)) return "ANSI_X3.4-1968";
    std::string codeset = nl_langinfo_l(CODESET, locale);
    freelocale(locale);
    return codeset;
}

bool TerminalDescriptionUsable(const char* term, const TerminfoFacts& facts, std::string& why)
{
    // An unknown TERM is drawn as the xterm-like terminals most are; a known one must move its cursor.
    if (!facts.found || facts.cursor_addressing) return true;
    why = ProgramName() + ": the terminal \"" + EscapeControls(term != nullptr ? term : "") +
          "\" cannot move its cursor, which the screen needs (its terminfo has no cup); set TERM to the "
          "terminal in use, or run with a display";
    return false;
}
