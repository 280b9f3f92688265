// The writer's output fed to an in-process terminal (libvterm), whose cells and colours are read back.
#include "platform/terminal/ScreenWriter.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/CodePages.h"
#include "platform/Cp437.h"
#include "platform/VgaReader.h"
#include "platform/Video.h"

namespace {

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Rgb& c) { return os << "(" << c.r << "," << c.g << "," << c.b << ")"; }

// A terminal larger than the PC's screen, so that anything drawn outside 80 x 25 would show.
class Terminal {
public:
    static constexpr int Rows = 30, Columns = 90;

    Terminal()
    {
        vt_ = vterm_new(Rows, Columns);
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        callbacks_.damage = [](VTermRect rect, void* user) {
            auto* self = static_cast<Terminal*>(user);
            self->damaged_ += (rect.end_row - rect.start_row) * (rect.end_col - rect.start_col);
            self->last_damage_ = rect;
            for (int row = std::max(rect.start_row, 0); row < std::min(rect.end_row, Rows); ++row)
                for (int column = std::max(rect.start_col, 0); column < std::min(rect.end_col, Columns); ++column)
                    self->touched_[row][column] = true;
            return 1;
        };
        callbacks_.settermprop = [](VTermProp prop, VTermValue* value, void* user) {
            if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<Terminal*>(user)->cursor_visible_ = value->boolean != 0;
            return 1;
        };
        callbacks_.bell = [](void* user) {
            ++static_cast<Terminal*>(user)->bells_;
            return 1;
        };
        callbacks_.sb_pushline = [](int, const VTermScreenCell*, void* user) {
            ++static_cast<Terminal*>(user)->scrolled_;
            return 1;
        };
        vterm_screen_set_callbacks(screen_, &callbacks_, this);
        vterm_screen_set_damage_merge(screen_, VTERM_DAMAGE_CELL);
        vterm_screen_reset(screen_, 1);
        damaged_ = 0;
    }
    ~Terminal() { vterm_free(vt_); }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // libvterm takes at most 64 KiB in one write.
    void Feed(const std::string& bytes)
    {
        constexpr std::size_t Piece = 64 * 1024;
        for (std::size_t at = 0; at < bytes.size(); at += Piece)
            vterm_input_write(vt_, bytes.data() + at, std::min(Piece, bytes.size() - at));
        vterm_screen_flush_damage(screen_);
    }

    VTermScreenCell Cell(int row, int column) const
    {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
        return cell;
    }
    char32_t Glyph(int row, int column) const
    {
        const char32_t c = Cell(row, column).chars[0];
        return c == 0 ? U' ' : c;
    }
    Rgb Colour(VTermColor colour) const
    {
        vterm_screen_convert_color_to_rgb(screen_, &colour);
        return {colour.rgb.red, colour.rgb.green, colour.rgb.blue};
    }
    Rgb Fg(int row, int column) const { return Colour(Cell(row, column).fg); }
    Rgb Bg(int row, int column) const { return Colour(Cell(row, column).bg); }
    VTermPos Cursor() const
    {
        VTermPos pos{};
        vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
        return pos;
    }

    VTerm* vt_;
    VTermScreen* screen_;
    VTermScreenCallbacks callbacks_{};
    int damaged_ = 0;
    VTermRect last_damage_{};
    bool touched_[Rows][Columns] = {};
    bool cursor_visible_ = true;
    int bells_ = 0;
    int scrolled_ = 0;
};

void PutCell(int row, int column, uint8_t code, uint8_t attribute)
{
    TextMemory[row * RowBytes + column * 2] = code;
    TextMemory[row * RowBytes + column * 2 + 1] = attribute;
}

Rgb ColourOf(uint8_t colour)
{
    uint8_t rgb[3];
    ColourRgb(Vga, colour, rgb);
    return {rgb[0], rgb[1], rgb[2]};
}

std::string Render(ScreenWriter& writer, bool blink_lit = true)
{
    static ScreenSnapshot screen;
    TakeSnapshot(screen, ScreenRows);
    DisplayFrame frame;
    ComposeFrame(screen, blink_lit, frame);
    std::string out;
    writer.Render(frame, out);
    return out;
}

// Every cell shows its glyph, its foreground (unless blank) and its background (unless a full block).
void ExpectScreenMatchesTextMemory(const Terminal& t)
{
    for (int row = 0; row < ScreenRows; ++row) {
        for (int column = 0; column < ScreenColumns; ++column) {
            SCOPED_TRACE(testing::Message() << "row " << row << " column " << column);
            const uint8_t code = TextMemory[row * RowBytes + column * 2];
            const uint8_t attribute = TextMemory[row * RowBytes + column * 2 + 1];
            const char32_t glyph = Cp437ToUnicode(code);
            ASSERT_EQ(static_cast<uint32_t>(t.Glyph(row, column)), static_cast<uint32_t>(glyph));
            if (glyph != U' ') {
                ASSERT_EQ(t.Fg(row, column), ColourOf(attribute & 0x0F));
            }
            if (glyph != 0x2588) {
                ASSERT_EQ(t.Bg(row, column), ColourOf((attribute >> 4) & 7));
            }
        }
    }
}

class ScreenWriterTest : public testing::Test {
protected:
    void SetUp() override { ResetVga(); }
};

TEST_F(ScreenWriterTest, CellsAndColoursComeOutAsTheTextMemoryAndDacSay)
{
    for (int row = 0; row < ScreenRows; ++row)
        for (int column = 0; column < ScreenColumns; ++column)
            PutCell(row, column, static_cast<uint8_t>(0xB0 + (row + column) % 0x30),
                    static_cast<uint8_t>((row * 7 + column) & 0x7F));
    PutCell(0, 0, 'A', 0x1F);
    PutCell(0, 1, 0xDB, 0x4E);
    PutCell(0, 2, 0x00, 0x70);
    // Half-way through a fade, and colour 6 pointed at another DAC entry: the terminal shows the DAC.
    for (int i = 0; i < 64; ++i)
        for (int k = 0; k < 3; ++k) Vga.dac.rgb[i][k] = static_cast<uint8_t>(Vga.dac.rgb[i][k] * 40 / 63);
    Vga.attribute_palette[6] = 0x06;

    ScreenWriter writer(ColourMode::Direct);
    Terminal t;
    t.Feed(Render(writer));
    ExpectScreenMatchesTextMemory(t);
    EXPECT_EQ(t.Fg(0, 0), (Rgb{161, 161, 161}));  // colour 15 at level 40 of 63
    for (int row = 0; row < Terminal::Rows; ++row)
        for (int column = ScreenRows <= row ? 0 : ScreenColumns; column < Terminal::Columns; ++column)
            ASSERT_EQ(t.Cell(row, column).chars[0], 0u) << "drawn outside the screen at " << row << "," << column;
}

// xterm's colours 16-255, the palette terminals agree on (libvterm's own cube differs, so it is not asked).
Rgb Xterm256(int index)
{
    if (index >= 232) {
        const int level = 8 + 10 * (index - 232);
        return {level, level, level};
    }
    constexpr int Levels[6] = {0, 95, 135, 175, 215, 255};
    const int i = index - 16;
    return {Levels[i / 36], Levels[i / 6 % 6], Levels[i % 6]};
}

TEST_F(ScreenWriterTest, Palette256PicksTheNearestCubeOrGreyColour)
{
    for (int c = 0; c < 16; ++c) PutCell(0, c, 'x', static_cast<uint8_t>(c | (c & 7) << 4));
    Vga.dac.rgb[20][0] = 50;  // an odd colour for colour 6
    Vga.dac.rgb[7][0] = 30;   // a near-grey for colour 7
    ScreenWriter writer(ColourMode::Palette256);
    Terminal t;
    t.Feed(Render(writer));
    for (int c = 0; c < 16; ++c) {
        SCOPED_TRACE(c);
        const VTermColor fg = t.Cell(0, c).fg;
        ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&fg));
        ASSERT_GE(fg.indexed.idx, 16);
        const Rgb want = ColourOf(static_cast<uint8_t>(c));
        auto distance = [&](const Rgb& x) {
            return (x.r - want.r) * (x.r - want.r) + (x.g - want.g) * (x.g - want.g) + (x.b - want.b) * (x.b - want.b);
        };
        int best = 1 << 30;
        for (int i = 16; i < 256; ++i) best = std::min(best, distance(Xterm256(i)));
        EXPECT_EQ(distance(Xterm256(fg.indexed.idx)), best) << "index " << int(fg.indexed.idx);
    }
}

TEST_F(ScreenWriterTest, ControlBytesInCellsAreShownNeverObeyed)
{
    // Every byte value, ESC, CR, LF, BEL, BS and the C1 range included, in every colour.
    for (int i = 0; i < ScreenRows * ScreenColumns; ++i)
        PutCell(i / ScreenColumns, i % ScreenColumns, static_cast<uint8_t>(i), static_cast<uint8_t>(i * 13));
    ScreenWriter writer(ColourMode::Direct);
    const std::string out = Render(writer);
    Terminal t;
    t.Feed(out);
    ExpectScreenMatchesTextMemory(t);
    EXPECT_EQ(t.bells_, 0);
    EXPECT_EQ(t.scrolled_, 0);
    // CR and LF are the writer's own cursor moves; one that came from a cell would have moved the
    // cells after it, which the screen above shows.
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto b = static_cast<uint8_t>(out[i]);
        ASSERT_FALSE((b < 0x20 && b != 0x1B && b != '\r' && b != '\n') || b == 0x7F)
            << "control byte " << int(b) << " at " << i;
        // A C1 control in UTF-8 (U+0080-U+009F) is C2 80 to C2 9F.
        if (b == 0xC2 && i + 1 < out.size()) {
            ASSERT_GE(static_cast<uint8_t>(out[i + 1]), 0xA0) << "C1 at " << i;
        }
    }
}

TEST_F(ScreenWriterTest, OnlyChangedCellsAreSent)
{
    for (int column = 0; column < 10; ++column) PutCell(5, column, 'a', 0x0C);
    ScreenWriter writer(ColourMode::Direct);
    Terminal t;
    t.Feed(Render(writer));

    EXPECT_EQ(Render(writer), "") << "an unchanged frame sends nothing";

    PutCell(5, 3, 'Z', 0x0C);
    t.damaged_ = 0;
    const std::string second = Render(writer);
    t.Feed(second);
    EXPECT_EQ(t.damaged_, 1);
    EXPECT_EQ(t.last_damage_.start_row, 5);
    EXPECT_EQ(t.last_damage_.start_col, 3);
    EXPECT_EQ(t.Glyph(5, 3), U'Z');
    EXPECT_LT(second.size(), 64u) << second;

    // Grey is the foreground of every blank cell only: fading it changes nothing visible.
    Vga.dac.rgb[7][0] = Vga.dac.rgb[7][1] = Vga.dac.rgb[7][2] = 10;
    EXPECT_EQ(Render(writer), "");
    // Light red is the colour of the ten letters: they, and only they, are drawn again.
    Vga.dac.rgb[0x3C][1] = 30;
    t.damaged_ = 0;
    t.Feed(Render(writer));
    EXPECT_EQ(t.damaged_, 10);
    EXPECT_EQ(t.Fg(5, 9), ColourOf(12));
}

// Letters of two colours in turn along a row: one pen each, the cursor moved between their runs,
// rather than a pen for every letter.
TEST_F(ScreenWriterTest, CellsOfColoursInTurnGoColourByColour)
{
    for (int column = 0; column < ScreenColumns; ++column)
        PutCell(3, column, static_cast<uint8_t>('a' + column % 26), column % 2 != 0 ? 0x1C : 0x1A);
    ScreenWriter writer(ColourMode::Direct);
    const std::string out = Render(writer);
    Terminal t;
    t.Feed(out);
    ExpectScreenMatchesTextMemory(t);
    std::size_t pens = 0;
    for (std::size_t at = out.find("38;2;"); at != std::string::npos; at = out.find("38;2;", at + 1)) ++pens;
    // Light green and light red; the blank rows need no foreground.
    EXPECT_EQ(pens, 2u) << out;
}

// The codes show as the code page of the face in font memory says; when the face changes back, the
// same codes are drawn again as 437's.
TEST_F(ScreenWriterTest, CodesShowAsTheCodePageOfTheFaceInFontMemory)
{
    const uint8_t codes[] = {0x80, 0xE0, 0x01, 0xC4, 'A'};
    for (int column = 0; column < 5; ++column) PutCell(2, column, codes[column], 0x07);
    ASSERT_TRUE(LoadCodePageFont(866, 16));
    ScreenWriter writer(ColourMode::Direct);
    Terminal t;
    t.Feed(Render(writer));
    const char32_t cyrillic[] = {U'\u0410', U'\u0440', U'\u263A', U'\u2500', U'A'};
    for (int column = 0; column < 5; ++column) EXPECT_EQ(t.Glyph(2, column), cyrillic[column]) << column;

    LoadRomFont();
    t.damaged_ = 0;
    t.Feed(Render(writer));
    EXPECT_EQ(t.damaged_, 2) << "only the two letters the pages draw differently";
    EXPECT_EQ(t.Glyph(2, 0), U'\u00C7');
    EXPECT_EQ(t.Glyph(2, 1), U'\u03B1');
    EXPECT_EQ(t.Glyph(2, 2), U'\u263A');
}

// The Amiga's face writes ISO-8859-1: its letters where 437 has frame pieces, and blanks for the codes
// the set leaves empty where 437 has pictures.
TEST_F(ScreenWriterTest, TheAmigasFaceShowsLatin1)
{
    const uint8_t codes[] = {0xE9, 0xC4, 0xB3, 0x01, 0x85, 'A'};
    for (int column = 0; column < 6; ++column) PutCell(2, column, codes[column], 0x07);
    ASSERT_TRUE(LoadCodePageFont(AmigaCodePage, 16));
    ScreenWriter writer(ColourMode::Direct);
    Terminal t;
    t.Feed(Render(writer));
    const char32_t latin1[] = {U'\u00E9', U'\u00C4', U'\u00B3', U' ', U' ', U'A'};
    for (int column = 0; column < 6; ++column) EXPECT_EQ(t.Glyph(2, column), latin1[column]) << column;
}

TEST_F(ScreenWriterTest, PanningCursorAndBlinkAsTheVgaShowsThem)
{
    // Row 41 of the canvas holds a marker; the display starts at row 40 (scan line 645: preset row
    // scan 5 cannot be shown, so the display moves by whole rows).
    PutCell(40, 0, 'T', 0x07);
    PutCell(41, 0, 'M', 0x8E);  // blinking yellow on black
    ShowCanvasAt(40 * 16 + 5);
    // The BIOS cursor two rows and five columns into the displayed page.
    Vga.crtc.regs[0x0E] = static_cast<uint8_t>((40 * 80 + 2 * 80 + 5) >> 8);
    Vga.crtc.regs[0x0F] = static_cast<uint8_t>((40 * 80 + 2 * 80 + 5) & 0xFF);

    ScreenWriter writer(ColourMode::Direct);
    Terminal t;
    t.Feed(Render(writer, true));
    EXPECT_EQ(t.Glyph(0, 0), U'T');
    EXPECT_EQ(t.Glyph(1, 0), U'M');
    EXPECT_EQ(t.Fg(1, 0), ColourOf(14));
    EXPECT_TRUE(t.cursor_visible_);
    EXPECT_EQ(t.Cursor().row, 2);
    EXPECT_EQ(t.Cursor().col, 5);

    // The dark blink phase: the character takes its background's colour.
    t.Feed(Render(writer, false));
    EXPECT_EQ(t.Fg(1, 0), ColourOf(0));

    // Cursor start register bit 5 hides the cursor (the BIOS cursor type 2607h).
    Vga.crtc.regs[0x0A] = 0x26;
    t.Feed(Render(writer, false));
    EXPECT_FALSE(t.cursor_visible_);
}

TEST_F(ScreenWriterTest, BitSevenIsABrightBackgroundInEveryColourModeWhileBlinkingIsOff)
{
    PutCell(0, 0, 'x', 0xCE);  // yellow on red with bit 7: bright red behind under iCE
    PutCell(0, 1, 'y', 0x4E);  // yellow on red
    struct Case {
        ColourMode mode;
        bool blinking;
        const char* ice_sgr;  // the background of the first cell as sent
    };
    const Case cases[] = {
        {ColourMode::Direct, false, "48;2;255;85;85m"}, {ColourMode::Direct, true, "48;2;170;0;0m"},
        {ColourMode::Palette256, false, "48;5;203m"},   {ColourMode::LinuxConsole, false, "5;41m"},
        {ColourMode::LinuxConsole, true, "25;41m"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.mode) << (c.blinking ? " blinking" : " iCE"));
        SetBlinking(c.blinking);
        ScreenWriter writer(c.mode);
        // The dark blink phase hides only a blinking cell: under iCE the letter stays.
        const std::string out = Render(writer, false);
        const std::size_t x = out.find('x');
        ASSERT_NE(x, std::string::npos) << out;
        const std::size_t sgr = out.rfind("\x1b[", x);
        EXPECT_NE(out.substr(sgr, x - sgr).find(c.ice_sgr), std::string::npos) << out.substr(sgr, x - sgr);
        if (c.mode == ColourMode::Direct) {
            Terminal t;
            t.Feed(out);
            EXPECT_EQ(t.Bg(0, 0), ColourOf(c.blinking ? 0x04 : 0x0C));
            EXPECT_EQ(t.Fg(0, 0), ColourOf(c.blinking ? 0x04 : 0x0E));
            EXPECT_EQ(t.Bg(0, 1), ColourOf(0x04));
        }
    }
}

TEST_F(ScreenWriterTest, LinuxConsoleFadesThroughItsPaletteAlone)
{
    PutCell(0, 0, 'b', 0x1E);  // yellow on blue
    ScreenWriter writer(ColourMode::LinuxConsole);
    const std::string first = Render(writer);
    // Blue is VGA colour 1 and ANSI colour 4; yellow is VGA 14, ANSI 11 (bright, shown by bold).
    EXPECT_NE(first.find("\x1b]P40000AA"), std::string::npos) << first;
    EXPECT_NE(first.find("\x1b]PBFFFF55"), std::string::npos) << first;
    EXPECT_NE(first.find("1;33;25;44m"), std::string::npos) << first;

    for (int i = 0; i < 64; ++i)
        for (int k = 0; k < 3; ++k) Vga.dac.rgb[i][k] = static_cast<uint8_t>(Vga.dac.rgb[i][k] / 2);
    const std::string faded = Render(writer);
    EXPECT_NE(faded.find("\x1b]P4000055"), std::string::npos) << faded;
    EXPECT_EQ(faded.find('b'), std::string::npos) << "no cell is sent again: " << faded;
}

// A canvas wider than the screen: the rows lie as far apart as the offset register says, and the
// terminal pans by whole cells, from the column the start address picks (the dots between are the
// window's to show).
TEST_F(ScreenWriterTest, AWideCanvasShowsFromTheStartAddressColumnRowsApartAsTheOffsetSays)
{
    constexpr int Wide = 160;
    for (int row = 0; row < 40; ++row)
        for (int column = 0; column < Wide; ++column) {
            const std::size_t at = (static_cast<std::size_t>(row) * Wide + column) * 2;
            TextMemory[at] = static_cast<uint8_t>('A' + (row * 3 + column) % 26);
            TextMemory[at + 1] = static_cast<uint8_t>(1 + column % 15);
        }
    SetCanvasWidth(Wide);
    ShowCanvasAt(3 * 16, 50 * 9 + 4);
    // The cursor in column 60 of canvas row 5 is on the screen; in column 140, it is off to the right.
    auto place_cursor = [](int row, int column) {
        const int cell = row * Wide + column;
        Vga.crtc.regs[0x0E] = static_cast<uint8_t>(cell >> 8);
        Vga.crtc.regs[0x0F] = static_cast<uint8_t>(cell & 0xFF);
    };
    place_cursor(5, 60);
    ScreenWriter writer(ColourMode::Direct);
    Terminal t;
    t.Feed(Render(writer));
    for (int row = 0; row < ScreenRows; ++row)
        for (int column = 0; column < ScreenColumns; ++column) {
            SCOPED_TRACE(testing::Message() << "row " << row << " column " << column);
            ASSERT_EQ(static_cast<uint32_t>(t.Glyph(row, column)),
                      static_cast<uint32_t>('A' + ((row + 3) * 3 + column + 50) % 26));
            ASSERT_EQ(t.Fg(row, column), ColourOf(static_cast<uint8_t>(1 + (column + 50) % 15)));
        }
    EXPECT_TRUE(t.cursor_visible_);
    EXPECT_EQ(t.Cursor().row, 2);
    EXPECT_EQ(t.Cursor().col, 10);
    place_cursor(5, 140);
    t.Feed(Render(writer));
    EXPECT_FALSE(t.cursor_visible_);
}

// A canvas of 100 rows, each told from the others, some alike (blank) as art has them.
void FillCanvas()
{
    for (int row = 0; row < 100; ++row) {
        const std::string text = row % 7 == 3 ? "" : "row " + std::to_string(row);
        for (int column = 0; column < ScreenColumns; ++column) {
            const char c = column < static_cast<int>(text.size()) ? text[static_cast<std::size_t>(column)] : ' ';
            PutCell(row, column, static_cast<uint8_t>(c), static_cast<uint8_t>(row % 5 == 0 ? 0x1E : 0x07));
        }
        PutCell(row, 60 + row % 20, 0xDB, static_cast<uint8_t>(0x40 | (row % 15 + 1)));
    }
}

TEST_F(ScreenWriterTest, ARowPanIsTheTerminalsScrollAndTheNewRowByteForByte)
{
    FillCanvas();
    for (int column = 0; column < ScreenColumns; ++column) PutCell(25, column, ' ', 0x07);
    const std::string text = "row 25";
    for (std::size_t i = 0; i < text.size(); ++i) PutCell(25, static_cast<int>(i), static_cast<uint8_t>(text[i]), 0x07);
    Vga.crtc.regs[0x0A] = 0x26;  // no cursor
    ShowCanvasAt(0);
    ScreenWriter writer(ColourMode::Palette256);
    (void)Render(writer);
    ShowCanvasAt(16);
    // Rows 2-25 move up by the terminal's line deletion; only the new bottom row is sent, in grey (the
    // pen last drew a block of another colour) on the black the pen holds.
    EXPECT_EQ(Render(writer), "\x1b[?2026h\x1b[1;25r\x1b[1;1H\x1b[M\x1b[r\x1b[25H\x1b[38;5;248mrow 25" +
                                  std::string(74, ' ') + "\x1b[?2026l");
    // Back up by one row: a line inserted at the top, and the row that comes in is drawn there.
    ShowCanvasAt(0);
    EXPECT_EQ(Render(writer).substr(0, 32), "\x1b[?2026h\x1b[1;25r\x1b[1;1H\x1b[L\x1b[r\x1b[H\x1b[");

    // Where terminfo gives SU/SD, or only a line feed and a reverse index, those move the rows.
    struct Method {
        ScrollMethod method;
        const char* moves;
    };
    for (const Method& m : {Method{ScrollMethod::ScrollUpDown, "\x1b[1;25r\x1b[2S\x1b[r"},
                            Method{ScrollMethod::IndexLines, "\x1b[1;25r\x1b[25;1H\n\n\x1b[r"}}) {
        SCOPED_TRACE(m.moves);
        TerminalCapabilities caps;
        caps.colour_mode = ColourMode::Palette256;
        caps.scroll = m.method;
        BuildGlyphs("UTF-8", TerminfoFacts{}, caps);
        ScreenWriter other(caps);
        ShowCanvasAt(0);
        (void)Render(other);
        ShowCanvasAt(2 * 16);
        EXPECT_EQ(Render(other).substr(0, 8 + std::strlen(m.moves)), std::string("\x1b[?2026h") + m.moves);
    }
}

// Today's writer sends every changed cell; the scrolling one must leave the terminal cell for cell the same.
TEST_F(ScreenWriterTest, AGlideScrolledByTheTerminalLeavesEveryCellAsDrawingItWould)
{
    FillCanvas();
    // Down a row at a time, faster, a bounce, a jump further than a screen, and back up.
    const int tops[] = {0, 1, 2, 3, 5, 8, 12, 17, 16, 18, 60, 59, 57, 54, 50, 51, 3, 2, 0};
    for (ScrollMethod method :
         {ScrollMethod::DeleteInsertLines, ScrollMethod::ScrollUpDown, ScrollMethod::IndexLines}) {
        SCOPED_TRACE(static_cast<int>(method));
        TerminalCapabilities caps;
        caps.colour_mode = ColourMode::Direct;
        caps.scroll = method;
        BuildGlyphs("UTF-8", TerminfoFacts{}, caps);
        ScreenWriter scrolling(caps);
        caps.scroll = ScrollMethod::None;
        ScreenWriter drawing(caps);
        Terminal scrolled, drawn;
        std::size_t scrolled_bytes = 0, drawn_bytes = 0;
        for (int top : tops) {
            SCOPED_TRACE(top);
            ShowCanvasAt(static_cast<uint16_t>(top * 16));
            const std::string a = Render(scrolling), b = Render(drawing);
            scrolled_bytes += a.size();
            drawn_bytes += b.size();
            scrolled.Feed(a);
            drawn.Feed(b);
            for (int row = 0; row < Terminal::Rows; ++row) {
                for (int column = 0; column < Terminal::Columns; ++column) {
                    SCOPED_TRACE(testing::Message() << "row " << row << " column " << column);
                    ASSERT_EQ(scrolled.Glyph(row, column), drawn.Glyph(row, column));
                    if (row >= ScreenRows || column >= ScreenColumns) continue;
                    if (drawn.Glyph(row, column) != U' ') {
                        ASSERT_EQ(scrolled.Fg(row, column), drawn.Fg(row, column));
                    }
                    if (drawn.Glyph(row, column) != 0x2588) {
                        ASSERT_EQ(scrolled.Bg(row, column), drawn.Bg(row, column));
                    }
                }
            }
        }
        EXPECT_LT(scrolled_bytes * 2, drawn_bytes);
    }
}

TEST_F(ScreenWriterTest, WhereThePaletteCanBeSetAFadeIsSixteenColoursAStepAndNoCell)
{
    PutCell(0, 0, 'b', 0x1E);  // yellow on blue
    PutCell(0, 1, 'c', 0xC3);  // cyan on bright red under iCE
    SetBlinking(false);
    TerminalCapabilities caps;
    caps.colour_mode = ColourMode::PaletteSet;
    BuildGlyphs("UTF-8", TerminfoFacts{}, caps);
    ScreenWriter writer(caps);
    EXPECT_FALSE(writer.PaletteChanged());
    const std::string first = Render(writer);
    // Blue is VGA colour 1 and ANSI colour 4; yellow is VGA 14, ANSI 11; light red VGA 12, ANSI 9.
    EXPECT_NE(first.find("\x1b]4;4;rgb:00/00/aa\x1b\\"), std::string::npos) << first;
    EXPECT_NE(first.find("\x1b]4;11;rgb:ff/ff/55\x1b\\"), std::string::npos) << first;
    EXPECT_NE(first.find("\x1b[93;44mb"), std::string::npos) << first;
    EXPECT_NE(first.find("\x1b[36;101mc"), std::string::npos) << first;
    EXPECT_TRUE(writer.PaletteChanged());

    for (int i = 0; i < 64; ++i)
        for (int k = 0; k < 3; ++k) Vga.dac.rgb[i][k] = static_cast<uint8_t>(Vga.dac.rgb[i][k] / 2);
    const std::string faded = Render(writer);
    std::size_t entries = 0;
    for (std::size_t at = faded.find("\x1b]4;"); at != std::string::npos; at = faded.find("\x1b]4;", at + 1)) ++entries;
    EXPECT_EQ(entries, 15u) << "black stays black: " << faded;
    EXPECT_EQ(faded.find('b'), faded.find("rgb:") + 2) << "no cell is sent again: " << faded;
    EXPECT_EQ(faded.find("\x1b[3"), std::string::npos) << faded;
    EXPECT_EQ(PaletteRestore(ColourMode::PaletteSet), "\x1b]104\x1b\\");
    EXPECT_EQ(PaletteRestore(ColourMode::Direct), "");
}

}  // namespace

// Every colour on every background in letters, blanks and full blocks, each cell told from its
// neighbours by its colours.
void FillColours()
{
    for (int row = 0; row < ScreenRows; ++row)
        for (int column = 0; column < ScreenColumns; ++column) {
            const int i = row * ScreenColumns + column;
            const uint8_t code = i % 11 == 0 ? 0xDB : i % 7 == 0 ? ' ' : static_cast<uint8_t>('A' + i % 26);
            PutCell(row, column, code, static_cast<uint8_t>((i % 16) | (i / 16 % 8) << 4));
        }
}

// Both terminals show the same cells, glyphs and colours alike (also outside the PC's screen).
void ExpectSameCells(const Terminal& a, const Terminal& b)
{
    for (int row = 0; row < Terminal::Rows; ++row)
        for (int column = 0; column < Terminal::Columns; ++column) {
            SCOPED_TRACE(testing::Message() << "row " << row << " column " << column);
            ASSERT_EQ(a.Glyph(row, column), b.Glyph(row, column));
            if (a.Glyph(row, column) != U' ') {
                ASSERT_EQ(a.Fg(row, column), b.Fg(row, column));
            }
            if (a.Glyph(row, column) != 0x2588) {
                ASSERT_EQ(a.Bg(row, column), b.Bg(row, column));
            }
        }
}

// A fade in 24-bit colour: while the DAC moves the colours go out on the coarse grid, so a step sends
// only the cells whose colour on the grid moved; a few frames after the last step they go out exact,
// and the screen is the one the exact colours of every step would have left.
TEST_F(ScreenWriterTest, A24BitFadeGoesOnTheGridWhileItMovesAndEndsExact)
{
    FillColours();
    Vga.crtc.regs[0x0A] = 0x26;  // no cursor
    uint8_t full[64][3];
    std::memcpy(full, Vga.dac.rgb, sizeof full);
    auto set_level = [&](int level) {
        for (int i = 0; i < 64; ++i)
            for (int k = 0; k < 3; ++k) Vga.dac.rgb[i][k] = static_cast<uint8_t>(level * full[i][k] / 63);
    };
    auto frame_now = [] {
        static ScreenSnapshot screen;
        TakeSnapshot(screen, ScreenRows);
        DisplayFrame frame;
        ComposeFrame(screen, true, frame);
        return frame;
    };

    // Mid-fade colours as the grid of 13 levels (0, 21.25, ..., 255) gives them: 0, 85, 170 and 255
    // are on it, so the VGA's own colours at rest are too.
    struct Step {
        int level;
        uint8_t colour;
        Rgb shown;
        bool exact;
    };
    const Step table[] = {
        {20, 1, {0, 0, 43}, false},        // blue 0,0,52
        {32, 15, {128, 128, 128}, false},  // white 129,129,129
        {40, 14, {170, 170, 43}, false},   // yellow 161,161,52
        {63, 7, {170, 170, 170}, true},    // grey at its full level, still fading: on the grid and exact
        {63, 13, {255, 85, 255}, true},
    };
    // Row 0, column 16 + colour: a letter in that colour.
    static_assert(ScreenWriter::FadeLevels == 13);

    ScreenWriter fading(ColourMode::Direct), exact(ColourMode::Direct);
    Terminal t, today;
    set_level(0);
    int64_t frame_index = 100;
    {
        const DisplayFrame frame = frame_now();
        std::string out, all;
        fading.Render(frame, out, frame_index);
        exact.Render(frame, all);
        t.Feed(out);
        today.Feed(all);
    }
    std::size_t fading_bytes = 0, exact_bytes = 0;
    for (int level = 1; level <= 63; ++level) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        set_level(level);
        const DisplayFrame frame = frame_now();
        std::string out, all;
        fading.Render(frame, out, ++frame_index);
        exact.Render(frame, all);
        EXPECT_TRUE(fading.Settling());
        fading_bytes += out.size();
        exact_bytes += all.size();

        // Only the cells whose colours on the grid moved are drawn, and those that stay between two of
        // them in a row where drawing them again is shorter than moving over them.
        Rgb before[ScreenRows][ScreenColumns][2];
        for (int row = 0; row < ScreenRows; ++row)
            for (int column = 0; column < ScreenColumns; ++column) {
                before[row][column][0] = t.Fg(row, column);
                before[row][column][1] = t.Bg(row, column);
            }
        std::memset(t.touched_, 0, sizeof t.touched_);
        t.Feed(out);
        today.Feed(all);
        for (int row = 0; row < ScreenRows; ++row) {
            bool changed[ScreenColumns];
            for (int column = 0; column < ScreenColumns; ++column) {
                const char32_t glyph = t.Glyph(row, column);
                changed[column] = (glyph != U' ' && t.Fg(row, column) != before[row][column][0]) ||
                                  (glyph != 0x2588 && t.Bg(row, column) != before[row][column][1]);
                ASSERT_TRUE(t.touched_[row][column] || !changed[column]);
            }
            for (int column = 0; column < ScreenColumns; ++column) {
                if (!t.touched_[row][column] || changed[column]) continue;
                SCOPED_TRACE(testing::Message() << "row " << row << " column " << column);
                int left = column, right = column;
                while (left >= 0 && !changed[left]) --left;
                while (right < ScreenColumns && !changed[right]) ++right;
                ASSERT_GE(left, 0);
                ASSERT_LT(right, ScreenColumns);
                ASSERT_LE(right - left - 1, 4) << "a gap wider than a cursor move costs";
            }
        }

        for (const Step& s : table) {
            if (s.level != level) continue;
            SCOPED_TRACE(testing::Message() << "colour " << int(s.colour));
            ASSERT_GE(t.Glyph(0, 16 + s.colour), U'A');
            EXPECT_EQ(t.Fg(0, 16 + s.colour), s.shown);
            EXPECT_EQ(s.shown == ColourOf(s.colour), s.exact);
        }
    }
    EXPECT_LT(fading_bytes * 3, exact_bytes);

    // The last step stays: nothing to send until the colours are at rest, then the exact ones once.
    const DisplayFrame last = frame_now();
    std::string settle;
    for (int64_t i = 1; i < ScreenWriter::FadeSettleFrames; ++i) {
        std::string out;
        fading.Render(last, out, ++frame_index);
        EXPECT_EQ(out, "") << "frame " << i << " after the fade";
        EXPECT_TRUE(fading.Settling());
    }
    fading.Render(last, settle, ++frame_index);
    EXPECT_FALSE(fading.Settling());
    t.Feed(settle);
    ExpectScreenMatchesTextMemory(t);
    ExpectSameCells(t, today);
    std::string after;
    fading.Render(last, after, ++frame_index);
    EXPECT_EQ(after, "");

    // Where colours are not 24-bit, nothing is put on the grid and nothing waits to settle.
    ScreenWriter indexed(ColourMode::Palette256);
    std::string out;
    indexed.Render(last, out, 1);
    set_level(40);
    indexed.Render(frame_now(), out, 2);
    EXPECT_FALSE(indexed.Settling());
}
