// What the terminal can do, learnt once at start-up from terminfo, the environment (COLORTERM,
// KELVANE_CHARSET), the locale's character set and the terminal's answers to queries, and kept as plain
// data that the screen writer reads. The back-end fills it in before the first frame; nothing else
// writes it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/terminal/Terminfo.h"

// How colours reach the terminal: 24-bit SGR; the nearest of xterm's 256; the terminal's 16 colours
// with their palette entries set to the DAC's colours (OSC 4 where the terminal answered the palette
// query, its own sequence on the Linux console, where a bright background is sent as blink); the
// terminal's 16 (or 8) colours as they are, the nearest of the usual ones; no colour at all.
enum class ColourMode { Direct, Palette256, PaletteSet, LinuxConsole, Fixed16, Fixed8, Monochrome };

// How the writer has the terminal move rows inside a scroll region: not at all; lines deleted at its
// top or inserted there (CSI n M, CSI n L), which no terminal keeps in its scrollback; SU/SD (CSI n S,
// CSI n T); a line feed at its bottom or a reverse index at its top, once a row. The last two put the
// rows that leave a region at the top of the screen into the scrollback of some terminals.
enum class ScrollMethod { None, DeleteInsertLines, ScrollUpDown, IndexLines };

// Cells, or the VGA's picture itself through the kitty graphics protocol or sixel (TerminalGraphics.h).
enum class GraphicsProtocol { Cells, Kitty, Sixel };

// What one CP437 code is sent as: the bytes, and whether they need the line-drawing set switched in.
struct GlyphBytes {
    char bytes[4] = {' '};
    uint8_t length = 1;
    bool line_drawing = false;
};

struct TerminalCapabilities {
    ColourMode colour_mode = ColourMode::Direct;
    ScrollMethod scroll = ScrollMethod::DeleteInsertLines;
    GraphicsProtocol graphics = GraphicsProtocol::Cells;
    bool graphics_through_tmux = false;  // pictures wrapped in tmux's passthrough
    bool graphics_edits = false;         // kitty: the terminal answered that it takes edits of an image
    bool utf8 = true;
    std::string codeset = "UTF-8";
    std::array<GlyphBytes, 256> glyphs{};  // by CP437 code
    // The same for each other code page the machine has a face for (platform/CodePages.h).
    std::vector<std::pair<int, std::array<GlyphBytes, 256>>> page_glyphs;
    std::string enter_line_drawing, leave_line_drawing;
    std::string enable_line_drawing;  // once, before the set is first switched in
    // The terminal answered the device attributes query (so it reads queries at all) and the palette
    // query for all 16 colours, whose answers are the user's palette as it was.
    bool answers_queries = false;
    bool palette_answered = false;
    uint8_t user_palette[16][3] = {};
};

// TERM and COLORTERM as the environment gives them (null when unset), with what terminfo says.
ColourMode ChooseColourMode(const char* term, const char* colorterm, const TerminfoFacts& facts);
ScrollMethod ChooseScrollMethod(const TerminfoFacts& facts);

// The codeset the program writes in: charset_override (KELVANE_CHARSET) when set, else locale_codeset
// (nl_langinfo(CODESET)). False, with why, when the override names a character set the system does not know.
bool ChooseCodeset(const char* charset_override, const std::string& locale_codeset, std::string& codeset,
                   std::string& why);
bool IsUtf8(const std::string& codeset);

// Every CP437 glyph in codeset: as itself where the set has it, else through the terminal's line-drawing
// set (acsc) where the set holds it, else an ASCII stand-in; never a byte the set lacks.
// The same for the other code pages' codes (page_glyphs), a character that CP437 also has drawn as its code is.
void BuildGlyphs(const std::string& codeset, const TerminfoFacts& facts, TerminalCapabilities& caps);
// The glyphs of a code page's codes: glyphs for 437 and for a page without a table.
const std::array<GlyphBytes, 256>& GlyphsOfPage(const TerminalCapabilities& caps, int page);

// The locale's codeset as the environment sets it (LC_ALL, LC_CTYPE, LANG), without changing the
// program's own locale.
std::string LocaleCodeset();

// False, with why, when the terminal cannot show the screen at all (no cursor addressing).
bool TerminalDescriptionUsable(const char* term, const TerminfoFacts& facts, std::string& why);
