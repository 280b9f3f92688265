// What the program makes of the terminal descriptions Debian ships, and every CP437 glyph in the
// character sets a locale can name.
#include "platform/terminal/TerminalCapabilities.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Cp437.h"

namespace {

TEST(TerminalCapabilities, ColoursScrollingAndAddressingFollowTheDescription)
{
    struct Case {
        const char* term;
        const char* colorterm;
        bool usable;
        ColourMode colours;
        ScrollMethod scroll;
    };
    const Case cases[] = {
        {"xterm-256color", nullptr, true, ColourMode::Palette256, ScrollMethod::DeleteInsertLines},
        {"xterm-256color", "truecolor", true, ColourMode::Direct, ScrollMethod::DeleteInsertLines},
        {"xterm-direct", nullptr, true, ColourMode::Direct, ScrollMethod::DeleteInsertLines},
        {"xterm", nullptr, true, ColourMode::Fixed8, ScrollMethod::DeleteInsertLines},
        {"screen", nullptr, true, ColourMode::Fixed8, ScrollMethod::DeleteInsertLines},
        {"tmux-256color", nullptr, true, ColourMode::Palette256, ScrollMethod::DeleteInsertLines},
        // vt100 cannot delete or insert lines, nor scroll by SU/SD: only a line feed and a reverse index.
        {"vt100", nullptr, true, ColourMode::Monochrome, ScrollMethod::IndexLines},
        {"linux", nullptr, true, ColourMode::LinuxConsole, ScrollMethod::DeleteInsertLines},
        {"dumb", nullptr, false, ColourMode::Monochrome, ScrollMethod::None},
        // Unknown to terminfo: taken for the xterm-like most terminals are.
        {"no-such-terminal", nullptr, true, ColourMode::Palette256, ScrollMethod::DeleteInsertLines},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.term);
        const TerminfoFacts facts = ReadTerminfo(c.term);
        std::string why;
        EXPECT_EQ(TerminalDescriptionUsable(c.term, facts, why), c.usable);
        if (!c.usable) {
            EXPECT_NE(why.find("\"dumb\" cannot move its cursor"), std::string::npos) << why;
            continue;
        }
        EXPECT_EQ(ChooseColourMode(c.term, c.colorterm, facts), c.colours);
        EXPECT_EQ(ChooseScrollMethod(facts), c.scroll);
    }
    // Sixteen colours, as in a description of the terminal's own (not all of them ship with the system).
    TerminfoFacts sixteen = ReadTerminfo("xterm");
    sixteen.colours = 16;
    EXPECT_EQ(ChooseColourMode("xterm-16color", nullptr, sixteen), ColourMode::Fixed16);
}

// Every glyph as the writer would send it, one after another, the line-drawing set switched as needed.
std::string AllGlyphs(const TerminalCapabilities& caps)
{
    std::string out;
    bool drawing = false;
    for (int code = 0; code < 256; ++code) {
        const GlyphBytes& g = caps.glyphs[static_cast<std::size_t>(code)];
        if (g.line_drawing != drawing) out += g.line_drawing ? caps.enter_line_drawing : caps.leave_line_drawing;
        drawing = g.line_drawing;
        out.append(g.bytes, g.length);
    }
    return out;
}

TEST(TerminalCapabilities, EveryGlyphInTheLocalesSetTheLineDrawingSetOrASCII)
{
    const TerminfoFacts xterm = ReadTerminfo("xterm-256color");
    struct Case {
        const char* codeset;
        uint8_t code;
        std::string bytes;
        bool line_drawing;
        int page = 437;  // the code page of the face shown
    };
    const Case cases[] = {
        {"UTF-8", 0x82, "\xc3\xa9", false},      // é
        {"UTF-8", 0xC9, "\xe2\x95\x94", false},  // ╔
        {"ISO-8859-1", 0x82, "\xe9", false},     // é in Latin-1
        {"ISO-8859-1", 0xF8, "\xb0", false},     // ° is Latin-1's own
        {"ISO-8859-1", 0xC4, "q", true},         // ─ from the line-drawing set
        {"ISO-8859-1", 0xC9, "l", true},         // ╔ drawn as its single-line corner
        {"ISO-8859-1", 0xB1, "a", true},         // ▒, the set's checkerboard
        {"ISO-8859-1", 0xDB, "#", false},        // █: xterm's set has no block
        {"ISO-8859-1", 0x01, "o", false},        // ☺
        {"ANSI_X3.4-1968", 0x82, "e", false},    // é in ASCII
        {"ANSI_X3.4-1968", 0xF8, "f", true},     // ° from the line-drawing set
        {"ANSI_X3.4-1968", 0x9B, "c", false},    // ¢
        {"ANSI_X3.4-1968", 0x41, "A", false},
        {"ANSI_X3.4-1968", 0xFF, " ", false},  // the no-break space
        // Another code page's face: its own letters, the control range as 437's pictures.
        {"UTF-8", 0x80, "\xd0\x90", false, 866},      // А
        {"UTF-8", 0xE0, "\xd1\x80", false, 866},      // р
        {"UTF-8", 0x01, "\xe2\x98\xba", false, 866},  // ☺
        {"UTF-8", 0x9B, "\xc3\xb8", false, 850},      // ø
        {"UTF-8", 0x8D, "\xc4\xb1", false, 857},      // dotless i
        {"UTF-8", 0x9D, "\xc3\x98", false, 865},      // Ø
        {"UTF-8", 0x80, "\xce\x91", false, 737},      // Α
        {"UTF-8", 0x9B, "\xc5\xa4", false, 852},      // Ť
        {"UTF-8", 0x80, "\xd7\x90", false, 862},      // alef
        {"UTF-8", 0x9B, "\xc2\xa2", false, 855},      // no face for 855: 437's ¢
        {"ISO-8859-1", 0x9B, "\xf8", false, 850},     // ø is Latin-1's own
        {"ISO-8859-1", 0xC4, "q", true, 866},         // ─, as 437's
        {"ISO-8859-1", 0x80, "?", false, 866},        // А is neither Latin-1's nor 437's
        {"ISO-8859-1", 0x98, "a", false, 737},        // α: the stand-in of 437's own alpha
        {"KOI8-R", 0x80, "\xe1", false, 866},         // А in KOI8-R
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.codeset << " " << std::hex << int(c.code));
        TerminalCapabilities caps;
        BuildGlyphs(c.codeset, xterm, caps);
        const GlyphBytes& g = GlyphsOfPage(caps, c.page)[c.code];
        EXPECT_EQ(std::string(g.bytes, g.length), c.bytes);
        EXPECT_EQ(g.line_drawing, c.line_drawing);
    }

    // Never a byte the set lacks: nothing above 7Fh in ASCII, no C1 control in Latin-1, no control ever
    // but the line-drawing set's own switches.
    for (const char* codeset : {"ANSI_X3.4-1968", "ISO-8859-1", "ISO-8859-15", "KOI8-R"}) {
        SCOPED_TRACE(codeset);
        for (const char* term : {"xterm-256color", "vt100", "linux"}) {
            SCOPED_TRACE(term);
            TerminalCapabilities caps;
            BuildGlyphs(codeset, ReadTerminfo(term), caps);
            EXPECT_FALSE(caps.utf8);
            std::vector<const std::array<GlyphBytes, 256>*> tables{&caps.glyphs};
            for (const auto& page : caps.page_glyphs) tables.push_back(&page.second);
            for (std::size_t n = 0; n < tables.size() * 256; ++n) {
                const int code = static_cast<int>(n % 256);
                const GlyphBytes& g = (*tables[n / 256])[static_cast<std::size_t>(code)];
                ASSERT_GE(g.length, 1);
                for (int i = 0; i < g.length; ++i) {
                    const auto b = static_cast<uint8_t>(g.bytes[i]);
                    ASSERT_FALSE(b < 0x20 || b == 0x7F || (b >= 0x80 && b < 0xA0)) << "code " << code;
                    if (std::string(codeset) == "ANSI_X3.4-1968") {
                        ASSERT_LT(b, 0x80) << "code " << code;
                    }
                }
            }
        }
    }
    // Without the terminal's line-drawing set, ASCII stands in for the frames.
    TerminalCapabilities dumb;
    BuildGlyphs("ANSI_X3.4-1968", TerminfoFacts{}, dumb);
    EXPECT_EQ(AllGlyphs(dumb).substr(0xC0, 16), "++++-++++++++=++");
}

TEST(TerminalCapabilities, TheCharsetOverrideAndTheLocale)
{
    std::string codeset, why;
    ASSERT_TRUE(ChooseCodeset("UTF-8", "ANSI_X3.4-1968", codeset, why));
    EXPECT_TRUE(IsUtf8(codeset));
    ASSERT_TRUE(ChooseCodeset("utf8", "ANSI_X3.4-1968", codeset, why));
    EXPECT_TRUE(IsUtf8(codeset));
    ASSERT_TRUE(ChooseCodeset(nullptr, "ISO-8859-1", codeset, why));
    EXPECT_EQ(codeset, "ISO-8859-1");
    ASSERT_TRUE(ChooseCodeset("", "", codeset, why));
    EXPECT_EQ(codeset, "ANSI_X3.4-1968");
    EXPECT_FALSE(ChooseCodeset("NO-SUCH-SET\x1b", "UTF-8", codeset, why));
    EXPECT_NE(why.find("KELVANE_CHARSET names a character set this system does not know: \"NO-SUCH-SET\\x1b\""),
              std::string::npos)
        << why;
}

}  // namespace
