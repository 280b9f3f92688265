#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/CodePages.h"
#include "platform/KeyCodes.h"
#include "platform/Keyboard.h"
#include "platform/TextScreen.h"
#include "platform/VgaReader.h"
#include "platform/Video.h"
#include "platform/headless/Headless.h"
#include "screen/Screen.h"
#include "tests/ScriptedSession.h"
#include "tests/TempDir.h"
#include "viewer/AnsiInterpreter.h"
#include "viewer/ScrollViewer.h"

#define ESC "\x1b"

namespace {

// `rows` lines of text with CR LF ends: the viewer renders them to HighestRow = rows.
std::string Rows(int rows)
{
    std::string text;
    for (int r = 1; r <= rows; ++r) text += "row " + std::to_string(r) + "\r\n";
    return text;
}

struct FrameKey {
    uint64_t frame;  // the pass of the frame loop that finds the key; 0 = typed while the file rendered
    BiosKey key;
};

const BiosKey Esc = KeyForChar(27);
const BiosKey Enter = KeyForChar(13);
const BiosKey Space = KeyForChar(' ');
const BiosKey Home = ExtendedKey(scan::Home);
const BiosKey End = ExtendedKey(scan::End);
const BiosKey Up = ExtendedKey(scan::Up);
const BiosKey Down = ExtendedKey(scan::Down);
const BiosKey PgUp = ExtendedKey(scan::PgUp);
const BiosKey PgDn = ExtendedKey(scan::PgDn);
const BiosKey Left = ExtendedKey(scan::Left);
const BiosKey Right = ExtendedKey(scan::Right);

// A record behind the end-of-file mark: DataType, FileType, TInfo1 and Flags as given.
std::string Trailer(uint8_t data_type, uint8_t file_type, uint16_t tinfo1, uint8_t flags)
{
    std::string r(128, ' ');
    r.replace(0, 7, "SAUCE00");
    r[94] = static_cast<char>(data_type);
    r[95] = static_cast<char>(file_type);
    r[96] = static_cast<char>(tinfo1 & 0xFF);
    r[97] = static_cast<char>(tinfo1 >> 8);
    r[105] = static_cast<char>(flags);
    return "\x1a" + r;
}

// `rows` lines of `columns` - 1 characters (a full line would wrap onto a row of its own): column c
// of row r holds 'a' + (r + c) % 26, so an "m" ends a token well within 255 bytes.
std::string WideRows(int rows, int columns)
{
    std::string text;
    for (int r = 1; r <= rows; ++r) {
        for (int c = 1; c < columns; ++c) text += static_cast<char>('a' + (r + c) % 26);
        text += "\r\n";
    }
    return text;
}

class ScrollViewerTest : public ScriptedSessionTest {
protected:
    void SetUp() override
    {
        ScriptedSessionTest::SetUp();
        InitAnsiInterpreter();
    }

    // Views `document` with the keys at their frames; returns ScrollPosition after each pass of the
    // frame loop, as the start of the next frame finds it.
    std::vector<int32_t> View(const std::string& document, const std::vector<FrameKey>& keys)
    {
        TempDir::Write("doc.ans", document);
        for (const FrameKey& k : keys) headless::KeyAtFrame(k.frame, k.key);
        std::vector<int32_t> positions;
        frames_.clear();
        captured_ = false;
        headless::OnFrame([&](uint64_t frame) {
            // A viewer that never sees its Esc would glide on for ever on the virtual clock.
            if (frames_.size() > 10000) throw std::runtime_error("the viewer did not leave");
            Capture();
            frames_.push_back(frame);
            positions.push_back(ScrollPosition);
        });
        ViewFile("doc.ans");
        headless::OnFrame(nullptr);
        // The first record is the start of the first frame, before any pass; the last one comes from
        // the top-of-canvas frame of leaving, after the last pass.
        if (!positions.empty()) positions.erase(positions.begin());
        return positions;
    }

    // The first frame of a view, in the frame loop or on leaving, comes before rows 1 to 25 are cleared:
    // the canvas as the document drew it.
    void Capture()
    {
        if (captured_) return;
        captured_ = true;
        rendered_.assign(TextMemory, TextMemory + TextMemorySize);
    }
    std::string RowText(int row, std::size_t count) const
    {
        std::string text;
        for (std::size_t i = 0; i < count; ++i) {
            const uint8_t c = rendered_[(row - 1) * RowBytes + i * 2];
            text += c == 0 ? ' ' : static_cast<char>(c);
        }
        return text;
    }
    uint8_t RenderedAttribute(int column, int row) const
    {
        return rendered_[(row - 1) * RowBytes + (column - 1) * 2 + 1];
    }

    std::vector<uint64_t> frames_;
    std::vector<uint8_t> rendered_;
    bool captured_ = false;
    TempDir dir_;
};

struct GlideCase {
    const char* name;
    int rows;
    std::vector<FrameKey> keys;
    std::vector<int32_t> positions;
};

TEST_F(ScrollViewerTest, FrameByFrameMotion)
{
    const std::vector<int32_t> push_16_from_rest = {16, 32, 48, 63, 78, 93, 107, 121, 135};
    const GlideCase cases[] = {
        {"26 rows scroll, to a limit of 16", 26, {{1, End}, {2, Esc}}, {16, 16}},
        {"End on 100 rows is 1200, Home is 0, both stop",
         100,
         {{1, Down}, {2, End}, {4, Home}, {6, Esc}},
         {3, 1200, 1200, 0, 0, 0}},
        {"PgDn at the top adds 16", 100, {{1, PgDn}, {9, Esc}}, push_16_from_rest},
        {"PgUp at 160, within ten rows of the top, adds -6", 35, {{1, End}, {2, PgUp}, {3, Esc}}, {160, 154, 148}},
        {"PgUp above 160 adds -16", 36, {{1, End}, {2, PgUp}, {3, Esc}}, {176, 160, 144}},
        {"PgDn within five rows of the bottom adds 6", 100, {{1, End}, {2, PgDn}, {3, Esc}}, {1200, 1200, 1197}},
        {"PgDn on 27 rows: the wrapped threshold always adds 16", 27, {{1, PgDn}, {3, Esc}}, {16, 32, 32}},
        {"Down in the first frame travels 18 and stops",
         100,
         {{1, Down}, {12, Esc}},
         {3, 6, 9, 11, 13, 15, 16, 17, 18, 18, 18, 18}},
        {"Up at the top bounces back with half the velocity", 100, {{1, Up}, {4, Esc}}, {0, 1, 2, 2}},
        {"Space holds the view still until another key",
         100,
         {{1, PgDn}, {3, Space}, {5, Down}, {6, Esc}},
         {16, 32, 32, 32, 35, 38}},
        {"Enter holds it too", 100, {{1, PgDn}, {3, Enter}, {6, Esc}}, {16, 32, 32, 32, 32, 32}},
        {"a held PgDn drives into the bottom and bounces",
         30,
         {{1, PgDn}, {2, PgDn}, {3, PgDn}, {4, PgDn}, {5, PgDn}, {6, PgDn}, {7, PgDn}, {8, PgDn}, {9, Esc}},
         {6, 18, 36, 59, 80, 72, 71, 76, 80}},
        {"a held PgDn far from the bottom saturates the velocity at 127",
         255,
         {{1, PgDn},
          {2, PgDn},
          {3, PgDn},
          {4, PgDn},
          {5, PgDn},
          {6, PgDn},
          {7, PgDn},
          {8, PgDn},
          {9, PgDn},
          {10, PgDn},
          {11, PgDn},
          {12, Esc}},
         {16, 48, 96, 159, 238, 333, 443, 569, 696, 823, 950, 1077}},
        {"Esc typed while rendering ends after the first frame", 100, {{0, Esc}}, {0}},
        {"unless another key comes in that frame", 100, {{0, Esc}, {1, Down}, {4, Esc}}, {3, 6, 9, 11}},
        // The key read before the loop takes only the 0 of an extended key; the first frame then reads
        // its scan code as the last key, which is no command.
        {"an extended key typed while rendering does not push", 100, {{0, Down}, {3, Esc}}, {0, 0, 0}},
    };
    for (const GlideCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const std::vector<int32_t> positions = View(Rows(c.rows), c.keys);
        EXPECT_EQ(HighestRow, c.rows);
        EXPECT_EQ(ScrollLimit, (c.rows - 25) * 16);
        EXPECT_EQ(positions, c.positions);
        // One pass a frame: no frame skipped or taken twice.
        for (std::size_t i = 1; i + 1 < frames_.size(); ++i) EXPECT_EQ(frames_[i], frames_[i - 1] + 1);
    }
}

// A piece wider than the screen: the record's TInfo1 gives the canvas its width, the offset register the
// display's line, and Right and Left glide sideways as Down and Up do, both axes at once.
TEST_F(ScrollViewerTest, AWidePieceGlidesSidewaysOverACanvasOfItsWidth)
{
    struct Seen {
        int32_t scan_line, dot;
        uint32_t start;
        uint8_t offset, panning;
    };
    struct WideCase {
        const char* name;
        int rows;
        uint16_t tinfo1;
        uint8_t flags;
        std::vector<FrameKey> keys;
        int canvas_columns;  // the rows of text memory the piece was drawn in
        int32_t pan_limit;
        std::vector<int32_t> dots;  // PanPosition after each pass
        Seen last;                  // what the frame of the last pass showed
    };
    const std::vector<int32_t> right_from_rest = {3, 6, 9, 11, 13, 15, 16, 17, 18, 18};
    const WideCase cases[] = {
        {"160 columns: Right travels 18 dots, two cells",
         40,
         160,
         0,
         {{1, Right}, {10, Esc}},
         160,
         80 * 9,
         right_from_rest,
         {0, 18, 2, 80, 8}},
        {"both axes together",
         40,
         160,
         0,
         {{1, Right}, {2, Down}, {3, PgDn}, {12, Esc}},
         160,
         80 * 9,
         {3, 6, 9, 11, 13, 15, 16, 17, 18, 18, 18, 18},
         {159, 18, 159 / 16 * 160 + 2, 80, 8}},
        {"Left at the left edge bounces back to it",
         40,
         132,
         0,
         {{1, Left}, {4, Esc}},
         132,
         52 * 9,
         {0, 1, 2, 2},
         {0, 2, 0, 66, 1}},
        {"a pan between cells",
         30,
         132,
         0,
         {{1, Right}, {2, Right}, {12, Esc}},
         132,
         52 * 9,
         {3, 9, 15, 20, 25, 30, 34, 38, 42, 45, 48, 51},
         {0, 48, 5, 66, 2}},
        {"8-dot letters pan eight dots a cell",
         40,
         132,
         0x02,
         {{1, Right}, {10, Esc}},
         132,
         52 * 8,
         right_from_rest,
         {0, 18, 2, 66, 2}},
        // The friction counts frames for both axes: the push in frame 2 slows a frame sooner.
        {"a short wide piece glides sideways only",
         10,
         132,
         0,
         {{1, Down}, {2, Right}, {11, Esc}},
         132,
         52 * 9,
         {0, 3, 6, 8, 10, 12, 13, 14, 15, 15, 15},
         {0, 15, 1, 66, 5}},
        {"at the right end the pan bounces",
         30,
         82,
         0,
         {{1, Right}, {2, Right}, {6, Esc}},
         82,
         18,
         {3, 9, 15, 18, 16, 14},
         {0, 16, 1, 41, 6}},
        {"TInfo1 of 80 is the screen: Right does nothing",
         30,
         80,
         0,
         {{1, Right}, {4, Esc}},
         80,
         0,
         {0, 0, 0, 0},
         {0, 0, 0, 40, 8}},
        {"TInfo1 past what the register holds is cut to 510",
         30,
         600,
         0,
         {{1, End}, {2, Esc}},
         510,
         430 * 9,
         {0, 0},
         {80, 0, 5 * 510, 255, 8}},
    };
    for (const WideCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const int drawn = std::min<int>(c.tinfo1, 510);
        TempDir::Write("wide.ans", WideRows(c.rows, drawn) + Trailer(1, 1, c.tinfo1, c.flags));
        for (const FrameKey& k : c.keys) headless::KeyAtFrame(k.frame, k.key);
        std::vector<int32_t> dots;
        std::vector<Seen> seen;
        captured_ = false;
        headless::OnFrame([&](uint64_t) {
            if (seen.size() > 1000) throw std::runtime_error("the viewer did not leave");
            Capture();
            seen.push_back(
                {ScrollPosition, PanPosition, StartCell(Vga), Vga.crtc.regs[0x13], Vga.attribute.pixel_panning});
            dots.push_back(PanPosition);
        });
        ViewFile("wide.ans");
        headless::OnFrame(nullptr);
        ASSERT_GE(seen.size(), 3u);
        dots.erase(dots.begin());
        EXPECT_EQ(dots, c.dots);
        EXPECT_EQ(PanLimit, c.pan_limit);
        const Seen& last = seen[seen.size() - 2];
        EXPECT_EQ(last.scan_line, c.last.scan_line);
        EXPECT_EQ(last.dot, c.last.dot);
        EXPECT_EQ(last.start, c.last.start);
        EXPECT_EQ(last.offset, c.last.offset);
        EXPECT_EQ(last.panning, c.last.panning);
        // The rows lie a canvas row apart: column c of row r at cell (r - 1) * width + c - 1.
        const int row_cells = (c.canvas_columns + 1) / 2 * 2;
        for (int row : {1, 2, c.rows})
            for (int column : {1, 79, c.canvas_columns - 1}) {
                const std::size_t at = (static_cast<std::size_t>(row - 1) * row_cells + column - 1) * 2;
                ASSERT_EQ(rendered_[at], 'a' + (row + column) % 26) << "row " << row << " column " << column;
            }
        EXPECT_EQ(HighestRow, c.rows);
        // Leaving: the screen's width, no pan, the top left.
        EXPECT_EQ(seen.back().offset, 40);
        EXPECT_EQ(seen.back().panning, 8);
        EXPECT_EQ(seen.back().start, 0u);
        EXPECT_EQ(CanvasColumns, 80);
        EXPECT_EQ(CanvasRowCells, 80);
    }
}

// Pieces that are cells as they lie: BinaryText at the record's width, a .BIN without one at 80, XBin
// with its palette, face and compression. Checked in the first frame (registers, font memory, DAC and
// text memory) and after leaving, when the browser gets mode 3 back: ROM face, one character map, the
// attribute palette and the palette it fades in as before.
TEST_F(ScrollViewerTest, BinaryTextAndXBinGoIntoTextMemoryDacAndFontMemory)
{
    auto bin_cells = [](int columns, int rows) {
        std::string cells;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c) {
                cells += static_cast<char>('a' + (r + c) % 26);
                cells += static_cast<char>(0x80 | ((r * 3 + c) & 0x7F));
            }
        return cells;
    };
    std::string xbin = std::string("XBIN\x1a", 5) + std::string("\x03\x00\x1e\x00\x10", 5) + "\x1f";
    for (int c = 0; c < 16; ++c) xbin += std::string{static_cast<char>(c * 4), static_cast<char>(63 - c), 10};
    for (int g = 0; g < 512; ++g)
        for (int line = 0; line < 16; ++line) xbin += static_cast<char>(g < 256 ? 0x81 : 0x3C);
    for (int r = 0; r < 30; ++r) xbin += std::string("\xc2\xdb\x19", 3);  // three cells a row, one run each
    struct Case {
        const char* name;
        std::string file_name, bytes;
        int columns, rows;
        std::string cells;  // the cells of the first frame, character and attribute bytes, at the width
        uint8_t mode_control, clocking, map_select;
        bool own_face;
    };
    const Case cases[] = {
        {"BinaryText, FileType 80: 160 columns", "piece.dat", bin_cells(160, 30) + Trailer(5, 80, 0, 0x01), 160, 30,
         bin_cells(160, 30), 0x04, 0x00, 0x00, false},
        {"a .BIN without a record: 80 columns", "piece.bin", bin_cells(80, 27) + "\x1a", 80, 27, bin_cells(80, 27),
         0x0C, 0x00, 0x00, false},
        {"XBin: palette, 512 characters, compressed, non-blink", "piece.xb", xbin + Trailer(6, 0, 3, 0), 80, 30,
         std::string(), 0x04, 0x01, 0x04, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const VgaState before = Vga;
        TempDir::Write(c.file_name, c.bytes);
        headless::KeyAtFrame(2, Esc);
        VgaState first{};
        bool seen = false;
        headless::OnFrame([&](uint64_t) {
            if (!seen) {
                first = Vga;
                Capture();
            }
            seen = true;
        });
        captured_ = false;
        ViewFile(c.file_name);
        headless::OnFrame(nullptr);
        ASSERT_TRUE(seen);
        EXPECT_EQ(HighestRow, c.rows);
        EXPECT_EQ(RowCells(first), std::max(c.columns, 80));
        EXPECT_EQ(first.attribute.mode_control, c.mode_control);
        EXPECT_EQ(first.sequencer.regs[1] & 1, c.clocking);
        EXPECT_EQ(first.sequencer.regs[3], c.map_select);
        EXPECT_EQ(first.font.serial != 0, c.own_face);
        if (!c.cells.empty()) {
            EXPECT_EQ(std::string(rendered_.begin(), rendered_.begin() + static_cast<long>(c.cells.size())), c.cells);
        } else {
            // XBin: its palette in the DAC entries of colours 0-15 (in mode 3), its faces, colours 8-15
            // shown as 0-7, and every row of the compressed image at the canvas's width.
            for (int colour : {1, 6, 15}) {
                const uint8_t* rgb = first.dac.rgb[before.attribute_palette[colour]];
                EXPECT_EQ(rgb[0], colour * 4);
                EXPECT_EQ(rgb[1], 63 - colour);
            }
            EXPECT_EQ(first.attribute_palette[9], before.attribute_palette[1]);
            EXPECT_EQ(first.font.glyphs[65][0], 0x81);
            EXPECT_EQ(first.font.glyphs[256 + 65][15], 0x3C);
            for (int row = 0; row < 30; ++row)
                for (int column = 0; column < 3; ++column) {
                    const std::size_t at = (static_cast<std::size_t>(row) * 80 + column) * 2;
                    ASSERT_EQ(rendered_[at], 0xDB);
                    ASSERT_EQ(rendered_[at + 1], 0x19);
                }
        }
        // Back in the browser's mode 3: as before the view, and the palette it fades in its own.
        EXPECT_EQ(Vga.font.serial, 0u);
        EXPECT_EQ(Vga.sequencer.regs[3], 0);
        EXPECT_EQ(RowCells(Vga), 80);
        EXPECT_EQ(Vga.attribute.mode_control, 0x0C);
        EXPECT_EQ(std::memcmp(Vga.attribute_palette, before.attribute_palette, 16), 0);
        EXPECT_EQ(std::memcmp(SavedPalette, before.dac.rgb, sizeof SavedPalette), 0);
    }
}

// A piece of cells is written into the canvas past the interpreter: the next document's preparation still
// clears all of it, down to its last row far below the screen, at its own width.
TEST_F(ScrollViewerTest, TheNextPreparationClearsEveryRowOfAPieceOfCells)
{
    std::string cells;
    for (int i = 0; i < 160 * 200; ++i) cells += std::string{static_cast<char>('a' + i % 26), '\x1f'};
    TempDir::Write("tall.dat", cells + Trailer(5, 80, 0, 0x01));
    headless::KeyAtFrame(2, Esc);
    ViewFile("tall.dat");
    ASSERT_EQ(HighestRow, 200);
    PrepareCanvas();
    EXPECT_EQ(std::count(TextMemory, TextMemory + TextMemorySize, 0), static_cast<long>(TextMemorySize));
}

// The record says which codes the piece is written in: PCBoard's (FileType 4), Avatar's (5), else ANSI's,
// which is what the next piece gets again.
TEST_F(ScrollViewerTest, TheRecordsFileTypeChoosesPcBoardOrAvatarCodes)
{
    struct Case {
        const char* name;
        uint8_t file_type;
        int column;  // where the "p" or the "a" its code coloured lands
        char character;
        uint8_t attribute;
    };
    const Case cases[] = {
        {"PCBoard", 4, 1, 'p', 0x1F},
        {"Avatar", 5, 6, 'a', 0x2E},
        {"ANSi: both are text", 1, 1, '@', 0x07},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        headless::QueueKey(Esc);  // the still page's own Esc
        View(std::string("@X1Fp\x16\x01\x2E"
                         "a\r\n") +
                 Trailer(1, c.file_type, 80, 0),
             {{0, Esc}});
        EXPECT_EQ(rendered_[(c.column - 1) * 2], c.character);
        EXPECT_EQ(rendered_[(c.column - 1) * 2 + 1], c.attribute);
        EXPECT_EQ(DocumentDialect, Dialect::Ansi);
    }
}

TEST_F(ScrollViewerTest, APushOf16FromRestTravels408)
{
    std::vector<FrameKey> keys = {{1, PgDn}, {60, Esc}};
    const std::vector<int32_t> positions = View(Rows(51), keys);
    ASSERT_EQ(positions.size(), 60u);
    EXPECT_EQ(positions[46], 407);  // the last scan line comes with the 48th frame
    EXPECT_EQ(positions[47], 408);
    EXPECT_EQ(positions.back(), 408);
    EXPECT_EQ(ScrollVelocity, 0);
}

TEST_F(ScrollViewerTest, APageOf25RowsStaysStillUntilEsc)
{
    // The Esc typed while rendering is the key read before the wait and does not count.
    headless::QueueKey(End);
    headless::QueueKey(PgDn);
    headless::QueueKey(Esc);
    View(Rows(25), {{0, Esc}});
    EXPECT_EQ(frames_.size(), 1u);  // only the frame of leaving: the display never moved
    EXPECT_EQ(headless::PendingScriptKeys(), 0);
    EXPECT_EQ(ScrollPosition, 0);
}

TEST_F(ScrollViewerTest, AnEmptyFileIsABlackStillPage)
{
    headless::QueueKey(Esc);
    View("", {});
    EXPECT_EQ(HighestRow, 0);
    EXPECT_EQ(headless::PendingScriptKeys(), 0);
}

struct ReadingCase {
    const char* name;
    std::string file;
    std::vector<std::pair<int, std::string>> rows;  // row, the bytes its first cells hold (0 read as space)
    int highest;
    int column;
    int row;
};

TEST_F(ScrollViewerTest, ReadingRules)
{
    const ReadingCase cases[] = {
        {"the last line without a line end is shown", "AAA\r\nBBB", {{1, "AAA "}, {2, "BBB "}}, 2, 4, 2},
        {"Ctrl-Z ends the document",
         "AAA\r\nBB\x1a"
         "CC\r\nDD",
         {{2, "BB  "}, {3, "  "}},
         2,
         3,
         2},
        // A file whose lone LFs outnumber its CRs has Unix line ends; in any other, a lone LF moves down a
        // row and keeps the column, as the interpreter has it.
        {"LF-only line ends are line ends", "ab\ncd\nef", {{1, "ab  "}, {2, "cd  "}, {3, "ef "}}, 3, 3, 3},
        {"LF-only: an empty line", "A\n\nB", {{1, "A "}, {2, " "}, {3, "B "}}, 3, 2, 3},
        {"mostly LF: a CR LF is one end", "A\nB\nC\r\nD", {{1, "A "}, {2, "B "}, {3, "C "}, {4, "D "}}, 4, 2, 4},
        {"CR first: a lone LF keeps the column", "ab\r\ncd\nef", {{1, "ab  "}, {2, "cd  "}, {3, "  ef "}}, 3, 5, 3},
        // A DOS piece that steps down with lone LFs before its first CR LF: a bar in column 10.
        {"lone LFs as many as CRs: the DOS rules",
         ESC "[2J" ESC "[5;10H*" ESC "[D\n*" ESC "[D\n*\r\nnext\r\n",
         {{5, std::string(9, ' ') + "* "},
          {6, std::string(9, ' ') + "* "},
          {7, std::string(9, ' ') + "* "},
          {8, "next "}},
         8,
         1,
         9},
        {"LFs behind the Ctrl-Z do not count", "ab\ncd\r\n\x1a\n\n\n", {{1, "ab  "}, {2, "  cd "}}, 2, 1, 3},
        {"an 80-character line and CR LF leave an empty row",
         std::string(80, 'x') + "\r\nZ",
         {{1, std::string(80, 'x')}, {2, " "}, {3, "Z "}},
         3,
         2,
         3},
        {"an empty line goes through the interpreter", "A\r\n\r\nB", {{1, "A "}, {2, " "}, {3, "B "}}, 3, 2, 3},
        {"form feeds are dropped", "AB\fC\r\n\fD", {{1, "ABC "}, {2, "D "}}, 2, 2, 2},
        {"a run past 255 bytes loses the rest",
         std::string(300, 'x') + "\r\nY",
         {{4, std::string(15, 'x') + " "}, {5, "Y "}},
         5,
         2,
         5},
        {"reading stops once 255 rows are drawn",
         Rows(300),
         {{254, "row 254 "}, {255, "row  "}, {256, " "}},
         255,
         5,
         255},
        {"tokens cut at spaces and m lose nothing",
         "one two" ESC "[1;33mthree" ESC "[44m\r\nfour",
         {{1, "one twothree "}, {2, "four "}},
         2,
         5,
         2},
    };
    for (const ReadingCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        headless::QueueKey(Esc);   // the still page's Esc
        View(c.file, {{1, Esc}});  // the frame loop's
        for (const auto& [row, text] : c.rows) {
            SCOPED_TRACE("row " + std::to_string(row));
            EXPECT_EQ(RowText(row, text.size()), text);
        }
        EXPECT_EQ(HighestRow, c.highest);
        EXPECT_EQ(CursorColumn, c.column);
        EXPECT_EQ(CursorRow, c.row);
    }
}

TEST_F(ScrollViewerTest, LineEndsOfTheFileKeepTheAttributeAnEmptyLineClearsTheBackground)
{
    headless::QueueKey(Esc);
    View(ESC "[1;44mA\r\nB\r\n\r\nC", {});
    EXPECT_EQ(RenderedAttribute(1, 1), 0x1F);
    EXPECT_EQ(RenderedAttribute(1, 2), 0x1F);  // the viewer's own line end touches no attribute
    EXPECT_EQ(RenderedAttribute(1, 4), 0x0F);  // the CR and LF of the empty line did
    EXPECT_EQ(HighestRow, 4);
}

TEST_F(ScrollViewerTest, LeavingFadesShowsTheTopAndClearsTheScreenInTheDocumentsAttribute)
{
    std::string document = Rows(40) + ESC "[1;44mtail" ESC "[1;3";
    View(document, {{1, End}, {3, Esc}, {3, KeyForChar('a')}, {3, KeyForChar('b')}});
    EXPECT_EQ(StartCell(Vga), 0);
    EXPECT_EQ(PresetRowScan(Vga), 0);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(Vga.dac.rgb[i][0] | Vga.dac.rgb[i][1] | Vga.dac.rgb[i][2], 0) << i;
    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column) {
            ASSERT_EQ(headless::CellChar(column, row), ' ');
            ASSERT_EQ(headless::CellAttribute(column, row), 0x1F);
        }
    EXPECT_EQ(headless::CellText(1, 40, 6), "row 40");  // below the screen the document stays
    EXPECT_EQ(BiosKeysWaiting(), 1);                    // "a" was discarded on leaving, "b" waits

    // The open sequence is completed by the next document, after its own preparation.
    headless::QueueKey(Esc);
    View("4mX", {});
    EXPECT_EQ(RenderedAttribute(1, 1), 0x09);
}

TEST_F(ScrollViewerTest, CursorFarBelowTheCanvasIsHarmless)
{
    // Lines holding only escape codes move the cursor down without raising HighestRow.
    std::string document;
    for (int i = 0; i < 2000; ++i) document += ESC "[s\r\n";
    document += "X";
    const std::vector<int32_t> positions = View(document, {{1, End}, {2, PgUp}, {3, Esc}});
    EXPECT_EQ(HighestRow, 2001);
    EXPECT_EQ(ScrollLimit, (2001 - 25) * 16);
    EXPECT_EQ(positions, (std::vector<int32_t>{31616, 31600, 31584}));
}

TEST_F(ScrollViewerTest, TheWholeNameIsOpened)
{
    TempDir::Write("a rather long name.ans", "long name");
    headless::QueueKey(Esc);
    headless::OnFrame([&](uint64_t) { Capture(); });
    ViewFile("a rather long name.ans");
    EXPECT_EQ(RowText(1, 9), "long name");
}

// An entry that stopped being a disk file by the time it is viewed (a FIFO, a link to a device) is a
// file that cannot be opened: the run-time error at once, never a wait on the FIFO or an endless read.
TEST_F(ScrollViewerTest, AFileThatCannotBeOpenedIsARunTimeError)
{
    mkfifo("fifo.ans", 0644);
    ASSERT_EQ(symlink("/dev/zero", "zero.ans"), 0);
    ASSERT_EQ(symlink("/dev/null", "null.ans"), 0);
    std::filesystem::create_directory("dir.ans");
    struct Row {
        const char* name;
        int error;
    };
    for (const Row& row :
         {Row{"missing.ans", 2}, Row{"fifo.ans", 5}, Row{"zero.ans", 5}, Row{"null.ans", 5}, Row{"dir.ans", 5}}) {
        SCOPED_TRACE(row.name);
        testing::internal::CaptureStdout();
        try {
            ViewFile(row.name);
            ADD_FAILURE() << "ViewFile returned";
        } catch (const headless::ProgramEnded& ended) {
            EXPECT_EQ(ended.exit_code, row.error);
        }
        testing::internal::GetCapturedStdout();
        headless::Install();
    }
}

// A huge file read to a far line end: a request to end (a signal) ends the program while it reads,
// through the exit chain, long before the reading would be over.
TEST_F(ScrollViewerTest, AnEndRequestedWhileAHugeFileIsReadEndsTheReading)
{
    const off_t size = off_t{4} << 30;
    {
        std::ofstream out("huge.ans", std::ios::binary);
        out.seekp(size - 1);
        out << 'x';
    }
    std::thread requester([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        RequestEnd(128 + 15);
    });
    int exit_code = -1;
    try {
        ViewFile("huge.ans");
    } catch (const headless::ProgramEnded& ended) {
        exit_code = ended.exit_code;
    }
    requester.join();
    EXPECT_EQ(exit_code, 128 + 15);
    // Nothing of the file reached the page: the one token of its single line was never complete.
    EXPECT_EQ(CursorColumn, 1);
    EXPECT_EQ(HighestRow, 0);
}

}  // namespace

TEST_F(ScrollViewerTest, TheRecordsDisplayFlagsHoldForTheViewAndTheDefaultsComeBackInTheDark)
{
    const std::string defaults = "AC10=0C SEQ01=00 MISC=67 MONITOR=4:3";
    auto record = [](uint8_t data_type, uint8_t flags) {
        std::string r(128, ' ');
        r.replace(0, 7, "SAUCE00");
        r[94] = static_cast<char>(data_type);
        r[95] = 1;
        r[105] = static_cast<char>(flags);
        return "\x1a" + r;
    };
    struct Case {
        const char* name;
        std::string trailer;
        std::string during;
    };
    const Case cases[] = {
        {"iCE, 8 dots, square", record(1, 0x13), "AC10=04 SEQ01=01 MISC=63 MONITOR=square"},
        {"iCE alone", record(1, 0x01), "AC10=04 SEQ01=00 MISC=67 MONITOR=4:3"},
        {"9 dots and 4:3 asked for", record(1, 0x0C), defaults},
        {"a bitmap's record", record(2, 0x13), defaults},
        {"no record", "", defaults},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        headless::Install();
        InitAnsiInterpreter();
        TempDir::Write("piece.ans", Rows(40) + c.trailer);
        headless::KeyAtFrame(3, Esc);
        std::vector<std::string> seen;
        bool restored_in_the_light = false;
        headless::OnFrame([&](uint64_t) {
            seen.push_back(headless::DumpDisplayRegisters());
            bool dark = true;
            for (int i = 0; i < 64; ++i)
                dark = dark && (Vga.dac.rgb[i][0] | Vga.dac.rgb[i][1] | Vga.dac.rgb[i][2]) == 0;
            if (seen.size() > 1 && seen.back() != seen.front() && !dark) restored_in_the_light = true;
        });
        ViewFile("piece.ans");
        headless::OnFrame(nullptr);
        ASSERT_GE(seen.size(), 3u);
        EXPECT_EQ(seen.front(), c.during);
        EXPECT_EQ(seen[seen.size() - 2], c.during);  // the last pass of the frame loop
        EXPECT_EQ(seen.back(), defaults);            // the top of the canvas shown on leaving
        EXPECT_FALSE(restored_in_the_light);
        EXPECT_EQ(headless::DumpDisplayRegisters(), defaults);
    }
}

// The font name of TInfoS sets the character height and the lines shown; End reaches the last row in
// them; a name without a face is the VGA's; the browser gets 16 lines in 400 back.
TEST_F(ScrollViewerTest, TheRecordsFontNameSetsTheCharacterHeightAndTheLinesShown)
{
    auto named = [](uint8_t data_type, const std::string& font) {
        std::string trailer = Trailer(data_type, data_type == 5 ? 40 : 1, 80, 0);
        std::string name = font;
        name.resize(22, '\0');
        trailer.replace(1 + 106, 22, name);
        return trailer;
    };
    struct Case {
        const char* name;
        std::string trailer;
        int lines, shown;
        std::string caption;  // what the viewer says beside the picture
        int page = 437;       // the code page of the face in font memory; 437 the ROM's own
    };
    const Case cases[] = {
        {"IBM VGA", named(1, "IBM VGA"), 16, 400, ""},
        {"IBM VGA50: 8 lines in 400", named(1, "IBM VGA50"), 8, 400, ""},
        {"IBM EGA: 14 lines in 350", named(1, "IBM EGA"), 14, 350, ""},
        {"IBM EGA43: 8 lines in 350", named(1, "IBM EGA43"), 8, 350, ""},
        {"BinaryText with a font name", named(5, "IBM VGA50"), 8, 400, ""},
        {"a name without a face", named(1, "Amiga MicroKnight"), 16, 400,
         "no face for the font \"Amiga MicroKnight\": shown in IBM VGA"},
        {"Amiga Topaz 1", named(1, "Amiga Topaz 1"), 16, 400, "", AmigaCodePage},
        {"Amiga Topaz 2+ in BinaryText", named(5, "Amiga Topaz 2+"), 16, 400, "", AmigaCodePage},
        {"an Amiga name near a Topaz", named(1, "Amiga Topaz 3"), 16, 400,
         "no face for the font \"Amiga Topaz 3\": shown in IBM VGA"},
        {"a bitmap's record names no font", named(2, "IBM VGA50"), 16, 400, ""},
        {"no record", "", 16, 400, ""},
        {"IBM VGA 850", named(1, "IBM VGA 850"), 16, 400, "", 850},
        {"IBM EGA 865: 14 lines in 350", named(1, "IBM EGA 865"), 14, 350, "", 865},
        {"IBM VGA50 737", named(1, "IBM VGA50 737"), 8, 400, "", 737},
        {"IBM EGA43 857", named(1, "IBM EGA43 857"), 8, 350, "", 857},
        {"IBM VGA 866 in BinaryText", named(5, "IBM VGA 866"), 16, 400, "", 866},
        {"IBM VGA 437 is the ROM's face", named(1, "IBM VGA 437"), 16, 400, ""},
        {"IBM EGA 437 is the EGA's", named(1, "IBM EGA 437"), 14, 350, ""},
        {"IBM EGA 852, a face put together", named(1, "IBM EGA 852"), 14, 350, "", 852},
        {"a page without a face", named(1, "IBM VGA 855"), 16, 400,
         "no face for the font \"IBM VGA 855\": shown in IBM VGA"},
        {"no number after the name", named(1, "IBM VGA 85x"), 16, 400,
         "no face for the font \"IBM VGA 85x\": shown in IBM VGA"},
    };
    constexpr int Rows60 = 60;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        headless::Install();
        InitAnsiInterpreter();
        struct Seen {
            int lines, shown;
            uint32_t start;
            int preset;
            int32_t limit;
            std::string caption;
            int page;
            bool face_is_the_pages;
        };
        std::vector<Seen> seen;
        headless::KeyAtFrame(1, End);
        headless::KeyAtFrame(3, Esc);
        // BinaryText: 60 rows of 80 cells.
        const bool binary = c.trailer.size() > 95 && c.trailer[1 + 94] == 5;
        TempDir::Write("piece.ans", (binary ? std::string(Rows60 * RowBytes, 'x') : Rows(Rows60)) + c.trailer);
        headless::OnFrame([&](uint64_t) {
            Seen now{CharacterHeight(Vga), DisplayedLines(Vga), StartCell(Vga),     PresetRowScan(Vga),
                     ScrollLimit,          headless::Caption(), Vga.font.code_page, false};
            // Font memory holds the page's face whole, one map of 256.
            if (const uint8_t* face = CodePageGlyphs(c.page, c.lines); face != nullptr) {
                now.face_is_the_pages = Vga.font.serial != 0 && (Vga.sequencer.regs[3] & 0x3F) == 0;
                for (int code = 0; code < 256; ++code)
                    now.face_is_the_pages =
                        now.face_is_the_pages && std::memcmp(Vga.font.glyphs[code], face + code * c.lines,
                                                             static_cast<std::size_t>(c.lines)) == 0;
            }
            seen.push_back(now);
        });
        ViewFile("piece.ans");
        headless::OnFrame(nullptr);
        ASSERT_GE(seen.size(), 4u);
        const int32_t limit = Rows60 * c.lines - c.shown;
        const Seen& at_end = seen[seen.size() - 2];  // the last pass of the frame loop
        EXPECT_EQ(at_end.lines, c.lines);
        EXPECT_EQ(at_end.shown, c.shown);
        EXPECT_EQ(at_end.limit, limit);
        EXPECT_EQ(at_end.start, static_cast<uint32_t>(limit / c.lines * 80));
        EXPECT_EQ(at_end.preset, limit % c.lines);
        EXPECT_EQ(at_end.caption, c.caption);
        EXPECT_EQ(at_end.page, c.page);
        if (c.page != 437) {
            EXPECT_TRUE(at_end.face_is_the_pages);
        } else {
            EXPECT_EQ(Vga.font.serial, 0u);
        }
        EXPECT_EQ(headless::Caption(), "");
        // The browser has the ROM's face and code page 437 back.
        EXPECT_EQ(seen.back().page, 437);
        EXPECT_EQ(Vga.font.serial, 0u);
        EXPECT_EQ(Vga.font.code_page, 437);
        EXPECT_EQ(seen.back().lines, 16);
        EXPECT_EQ(seen.back().shown, 400);
        EXPECT_EQ(CharacterHeight(Vga), 16);
        EXPECT_EQ(DisplayedLines(Vga), 400);
    }
}
