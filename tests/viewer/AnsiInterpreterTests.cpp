#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/TextScreen.h"
#include "platform/Video.h"
#include "platform/headless/Headless.h"
#include "viewer/AnsiInterpreter.h"

#define ESC "\x1b"

namespace {

struct Cell {
    int column;
    int row;
    uint8_t character;
    uint8_t attribute;
};

// One input and what it must leave: the listed cells, the cursor, CurrentAttribute and HighestRow.
struct Case {
    std::string name;
    std::string input;
    std::vector<Cell> cells;
    int column;
    int row;
    uint8_t attribute;
    int highest;
};

// The three ways a document reaches the interpreter: one call, one byte a call, and uneven pieces that
// cut runs of text and escape sequences at every kind of place.
enum class Split { Whole, ByteByByte, Pieces };

// The canvas the cases are drawn on: the screen's 80 columns, or a wider piece's (rows of an even
// count of cells, as the display's logical line).
int canvas_columns = ScreenColumns;
Dialect dialect = Dialect::Ansi;
int RowCellsOf(int columns) { return (columns + 1) / 2 * 2; }

// What the viewer does before each document; the canvas starts as ClearCanvas leaves it (0, 0).
void StartDocument()
{
    headless::Install();
    InitAnsiInterpreter();
    SetCanvasColumns(static_cast<uint16_t>(canvas_columns), static_cast<uint16_t>(RowCellsOf(canvas_columns)));
    SetDialect(dialect);
    ClearCanvas();
    CurrentAttribute = 0x07;
    HighestRow = 0;
    SetCursor(1, 1);
}

void Feed(const std::string& input, Split split)
{
    switch (split) {
    case Split::Whole: FeedString(input); break;
    case Split::ByteByByte:
        for (char c : input) FeedByte(static_cast<uint8_t>(c));
        break;
    case Split::Pieces: {
        static constexpr std::size_t sizes[] = {1, 2, 3, 5, 8, 13, 255};
        std::size_t at = 0;
        for (std::size_t i = 0; at < input.size(); ++i) {
            const std::size_t size = std::min(sizes[i % std::size(sizes)], input.size() - at);
            FeedString(std::string_view(input).substr(at, size));
            at += size;
        }
        break;
    }
    }
}

const char* SplitName(Split split)
{
    return split == Split::Whole ? "whole" : split == Split::ByteByByte ? "byte by byte" : "in pieces";
}

void ExpectOutcome(const Case& c)
{
    for (const Cell& cell : c.cells) {
        SCOPED_TRACE("cell column " + std::to_string(cell.column) + " row " + std::to_string(cell.row));
        const std::size_t at =
            (static_cast<std::size_t>(cell.row - 1) * RowCellsOf(canvas_columns) + (cell.column - 1)) * 2;
        EXPECT_EQ(TextMemory[at], cell.character);
        EXPECT_EQ(TextMemory[at + 1], cell.attribute);
    }
    EXPECT_EQ(CursorColumn, c.column);
    EXPECT_EQ(CursorRow, c.row);
    EXPECT_EQ(CurrentAttribute, c.attribute);
    EXPECT_EQ(HighestRow, c.highest);
}

// Each case, fed whole, byte by byte and in pieces: the expected outcome every time, and the same canvas
// and parser state every time.
void RunCases(const std::vector<Case>& cases)
{
    static std::vector<uint8_t> whole_canvas(TextMemorySize);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string whole_params;
        uint8_t whole_state = 0;
        for (Split split : {Split::Whole, Split::ByteByByte, Split::Pieces}) {
            SCOPED_TRACE(SplitName(split));
            StartDocument();
            Feed(c.input, split);
            ExpectOutcome(c);
            if (split == Split::Whole) {
                std::memcpy(whole_canvas.data(), TextMemory, TextMemorySize);
                whole_params = ParamText.Str();
                whole_state = ParserState;
            } else {
                EXPECT_EQ(std::memcmp(whole_canvas.data(), TextMemory, TextMemorySize), 0);
                EXPECT_EQ(ParamText.Str(), whole_params);
                EXPECT_EQ(ParserState, whole_state);
            }
        }
    }
}

std::string Repeat(char c, std::size_t n) { return std::string(n, c); }

TEST(AnsiInterpreter, CharacterWriter)
{
    RunCases({
        {"eighty bytes fill the row and count the next one",
         Repeat('x', 80),
         {{1, 1, 'x', 0x07}, {80, 1, 'x', 0x07}, {1, 2, 0, 0}},
         1,
         2,
         0x07,
         2},
        {"the 81st byte opens the next row", Repeat('x', 80) + "y", {{1, 2, 'y', 0x07}}, 2, 2, 0x07, 2},
        {"a line feed keeps the column", "AB\nC", {{3, 2, 'C', 0x07}, {1, 2, 0, 0}}, 4, 2, 0x07, 2},
        {"CR blackens only the background", ESC "[33;41mAB\rC", {{1, 1, 'C', 0x06}, {2, 1, 'B', 0x46}}, 2, 1, 0x06, 1},
        {"LF keeps foreground, intensity and blink",
         ESC "[1;5;33;41mA\nB",
         {{1, 1, 'A', 0xCE}, {2, 2, 'B', 0x8E}},
         3,
         2,
         0x8E,
         2},
        {"FF homes and blackens the background without clearing",
         "ABC" ESC "[44m\fX",
         {{1, 1, 'X', 0x07}, {2, 1, 'B', 0x07}, {3, 1, 'C', 0x07}},
         2,
         1,
         0x07,
         1},
        {"VT homes and keeps the attribute",
         "\n\nAB" ESC "[44m\vX",
         {{1, 1, 'X', 0x17}, {1, 3, 'A', 0x07}},
         2,
         1,
         0x17,
         3},
        {"BS blanks the cell to the left", "ABC" ESC "[42m\b", {{2, 1, 'B', 0x07}, {3, 1, ' ', 0x27}}, 3, 1, 0x27, 1},
        {"BS at column 1 goes to column 80 of the row above",
         "\n\n\n\n" ESC "[43m\b",
         {{80, 4, ' ', 0x67}, {1, 5, 0, 0}},
         80,
         4,
         0x67,
         5},
        {"BS at the top left does nothing", "\b", {{1, 1, 0, 0}}, 1, 1, 0x07, 1},
        {"control codes outside the writer's set are glyphs",
         std::string("\x00\x01\x1a\x1f\x7f\xff", 6),
         {{1, 1, 0x00, 0x07},
          {2, 1, 0x01, 0x07},
          {3, 1, 0x1A, 0x07},
          {4, 1, 0x1F, 0x07},
          {5, 1, 0x7F, 0x07},
          {6, 1, 0xFF, 0x07}},
         7,
         1,
         0x07,
         1},
        {"TAB from column 1 writes nothing and leaves HighestRow", "\t", {{1, 1, 0, 0}, {8, 1, 0, 0}}, 8, 1, 0x07, 0},
        {"TAB from column 8 goes to 16", Repeat('x', 7) + "\tY", {{8, 1, 0, 0}, {16, 1, 'Y', 0x07}}, 17, 1, 0x07, 1},
        {"TAB from column 72 goes to 80", Repeat('x', 71) + "\t", {{72, 1, 0, 0}}, 80, 1, 0x07, 1},
        {"TAB at column 80 goes to the next row without raising HighestRow",
         Repeat('x', 79) + "\t",
         {{80, 1, 0, 0}},
         1,
         2,
         0x07,
         1},
    });
}

TEST(AnsiInterpreter, ControlSequences)
{
    RunCases({
        {"H alone homes", "abc\n\n" ESC "[H", {}, 1, 1, 0x07, 3},
        {"H with a row only", ESC "[5H", {}, 1, 5, 0x07, 0},
        {"H with a column only", ESC "[;5H", {}, 5, 1, 0x07, 0},
        {"H clamps to the screen", ESC "[30;90H", {}, 80, 25, 0x07, 0},
        {"f is H", ESC "[5;10fZ", {{10, 5, 'Z', 0x07}}, 11, 5, 0x07, 5},
        {"H takes its first two parameters only", ESC "[5;10;20;30H", {}, 10, 5, 0x07, 0},
        {"C counts by its first parameter only", ESC "[1;10H" ESC "[3;7;9C", {}, 13, 1, 0x07, 0},
        {"B from row 3 stops at 25", ESC "[3H" ESC "[99B", {}, 1, 25, 0x07, 0},
        {"B from row 40 goes up to 25", Repeat('\n', 39) + ESC "[99B", {}, 1, 25, 0x07, 40},
        {"B with 0 or nothing moves one row", ESC "[3H" ESC "[0B" ESC "[B", {}, 1, 5, 0x07, 0},
        {"C stops at column 80", ESC "[1;10H" ESC "[90C", {}, 80, 1, 0x07, 0},
        {"D stops at column 1", "ab" ESC "[5D", {}, 1, 1, 0x07, 1},
        {"A stops at row 1", ESC "[10H" ESC "[3A" ESC "[A" ESC "[9A", {}, 1, 1, 0x07, 0},
        {"A from row 10", ESC "[10H" ESC "[3A", {}, 1, 7, 0x07, 0},
        {"huge counts saturate instead of wrapping: A", ESC "[10H" ESC "[40000A", {}, 1, 1, 0x07, 0},
        {"huge counts saturate instead of wrapping: B", ESC "[32768B", {}, 1, 25, 0x07, 0},
        {"huge counts saturate instead of wrapping: C", ESC "[65536C", {}, 80, 1, 0x07, 0},
        {"huge counts saturate instead of wrapping: H", ESC "[99999;99999H", {}, 80, 25, 0x07, 0},
        {"? is ignored and an unknown final swallows the sequence",
         "A" ESC "[?7hB",
         {{1, 1, 'A', 0x07}, {2, 1, 'B', 0x07}, {3, 1, 0, 0}},
         3,
         1,
         0x07,
         1},
        {"ESC and the byte after it are dropped", "A" ESC "xB", {{2, 1, 'B', 0x07}, {3, 1, 0, 0}}, 3, 1, 0x07, 1},
        {"a second ESC abandons the open sequence",
         ESC "[1" ESC "[0m",
         {{1, 1, '[', 0x07}, {2, 1, '0', 0x07}, {3, 1, 'm', 0x07}},
         4,
         1,
         0x07,
         1},
        {"a space abandons the sequence and its parameters", ESC "[31 A", {{1, 1, 'A', 0x07}}, 2, 1, 0x07, 1},
        {"parameter bytes past 255 are dropped", "\n\n" ESC "[" + Repeat('0', 253) + "7;9H", {}, 1, 7, 0x07, 3},
        {"J clears rows 1 to 25 only and homes",
         "AB" + Repeat('\n', 25) + "Z" ESC "[44m" ESC "[2J",
         {{1, 1, ' ', 0x17}, {80, 25, ' ', 0x17}, {3, 26, 'Z', 0x07}, {4, 26, 0, 0}},
         1,
         1,
         0x17,
         26},
        {"K clears from the cursor to column 80",
         "ABCDEF" ESC "[3D" ESC "[42m" ESC "[K",
         {{3, 1, 'C', 0x07}, {4, 1, ' ', 0x27}, {80, 1, ' ', 0x27}, {1, 2, 0, 0}},
         4,
         1,
         0x27,
         1},
    });
}

TEST(AnsiInterpreter, SelectGraphicRendition)
{
    RunCases({
        {"1 then 30 is dark grey", ESC "[1m" ESC "[30mx", {{1, 1, 'x', 0x08}}, 2, 1, 0x08, 1},
        {"1;30 in one list", ESC "[1;30m", {}, 1, 1, 0x08, 0},
        {"empty list resets", ESC "[1;5;44m" ESC "[m", {}, 1, 1, 0x07, 0},
        {"a lone ; resets", ESC "[1;5;44m" ESC "[;m", {}, 1, 1, 0x07, 0},
        {"1;7 ends without intensity", ESC "[1;7m", {}, 1, 1, 0x70, 0},
        {"7;1 ends with intensity", ESC "[7;1m", {}, 1, 1, 0x78, 0},
        {"reverse keeps blink", ESC "[5;7m", {}, 1, 1, 0xF0, 0},
        {"ANSI colours to PC colours", ESC "[31;42m", {}, 1, 1, 0x24, 0},
        {"ANSI colours to PC colours 2", ESC "[34;46m", {}, 1, 1, 0x31, 0},
        {"ANSI colours to PC colours 3", ESC "[33;47m", {}, 1, 1, 0x76, 0},
        {"a foreground keeps intensity, background and blink", ESC "[1;5;44m" ESC "[36m", {}, 1, 1, 0x9B, 0},
        {"unknown codes change nothing", ESC "[44m" ESC "[2;4;38;48;22;100m", {}, 1, 1, 0x17, 0},
        {"a trailing ; adds no code", ESC "[44;m", {}, 1, 1, 0x17, 0},
        {"an inner empty code is 0", ESC "[44;;1m", {}, 1, 1, 0x0F, 0},
    });
}

TEST(AnsiInterpreter, SaveRestoreAndTheTallCanvas)
{
    RunCases({
        {"restore before any save goes to the top left", "\n\n\nABC" ESC "[u", {}, 1, 1, 0x07, 4},
        {"save and restore", ESC "[5;10H" ESC "[s" ESC "[H" ESC "[u", {}, 10, 5, 0x07, 0},
        {"rows above 255 survive save and restore",
         Repeat('\n', 299) + "AB" ESC "[s" ESC "[H" ESC "[u",
         {},
         3,
         300,
         0x07,
         300},
        {"TAB and A act on rows above 255", Repeat('\n', 299) + "\t" ESC "[A", {}, 8, 299, 0x07, 300},
        {"the last canvas row is written, the row past it is not",
         Repeat('\n', CanvasRows - 1) + Repeat('x', 81),
         {{80, CanvasRows, 'x', 0x07}},
         2,
         CanvasRows + 1,
         0x07,
         CanvasRows + 1},
        {"BS back onto the canvas from below it",
         Repeat('\n', CanvasRows) + "x\b\b",
         {{80, CanvasRows, ' ', 0x07}},
         80,
         CanvasRows,
         0x07,
         CanvasRows + 1},
        {"K below the canvas writes nothing",
         Repeat('\n', CanvasRows + 5) + ESC "[K",
         {},
         1,
         CanvasRows + 6,
         0x07,
         CanvasRows + 6},
    });
}

// A piece wider than the screen: its rows wrap, clamp and clear at its own width, and lie as far apart
// as the display's logical line (an odd width takes the next even count of cells).
TEST(AnsiInterpreter, AWiderPieceDrawsRowsOfItsWidth)
{
    struct Width {
        int columns;
        std::vector<Case> cases;
    };
    const Width widths[] = {
        {132,
         {
             {"132 bytes fill the row",
              Repeat('x', 132) + "y",
              {{81, 1, 'x', 0x07}, {132, 1, 'x', 0x07}, {1, 2, 'y', 0x07}},
              2,
              2,
              0x07,
              2},
             {"H and C clamp at the piece's width",
              ESC "[1;200H"
                  "a" ESC "[2;100H" ESC "[99C",
              {{132, 1, 'a', 0x07}},
              132,
              2,
              0x07,
              2},
             {"BS at column 1 goes to its last column", "\n" ESC "[43m\b", {{132, 1, ' ', 0x67}}, 132, 1, 0x67, 2},
             {"TAB from column 128 stops at 132", Repeat('x', 127) + "\tZ", {{132, 1, 'Z', 0x07}}, 1, 2, 0x07, 2},
             {"TAB at column 132 goes on a row", Repeat('x', 131) + "\tW", {{1, 2, 'W', 0x07}}, 2, 2, 0x07, 2},
             {"K clears to the piece's last column",
              Repeat('A', 100) + ESC "[1;90H" ESC "[42m" ESC "[K",
              {{89, 1, 'A', 0x07}, {90, 1, ' ', 0x27}, {132, 1, ' ', 0x27}, {1, 2, 0, 0}},
              90,
              1,
              0x27,
              1},
             {"J clears 25 rows of the piece's width",
              Repeat('\n', 25) + "Z" ESC "[44m" ESC "[2J",
              {{132, 1, ' ', 0x17}, {132, 25, ' ', 0x17}, {1, 26, 'Z', 0x07}, {2, 26, 0, 0}},
              1,
              1,
              0x17,
              26},
             {"save and restore a column past 80",
              ESC "[3;120H" ESC "[s" ESC "[H" ESC "[u"
                  "q",
              {{120, 3, 'q', 0x07}},
              121,
              3,
              0x07,
              3},
         }},
        {161,
         {
             {"an odd width wraps at it, rows a pair of cells apart",
              Repeat('x', 161) + "y",
              {{161, 1, 'x', 0x07}, {162, 1, 0, 0}, {1, 2, 'y', 0x07}},
              2,
              2,
              0x07,
              2},
         }},
    };
    for (const Width& width : widths) {
        SCOPED_TRACE(std::to_string(width.columns) + " columns");
        canvas_columns = width.columns;
        RunCases(width.cases);
    }
    canvas_columns = ScreenColumns;
}

// PCBoard's @X codes and Avatar's ^V and ^Y, each in its own dialect (and ANSI's sequences with them);
// in ANSI they are text.
TEST(AnsiInterpreter, PcBoardAndAvatarCodesInTheirDialects)
{
    struct Dialected {
        Dialect dialect;
        std::vector<Case> cases;
    };
    const Dialected dialects[] = {
        {Dialect::PcBoard,
         {
             {"@X sets background and foreground",
              "@X1Fhi@X4eo",
              {{1, 1, 'h', 0x1F}, {3, 1, 'o', 0x4E}},
              4,
              1,
              0x4E,
              1},
             {"bit 7 of the background too", "@XC7a", {{1, 1, 'a', 0xC7}}, 2, 1, 0xC7, 1},
             {"not a code: written as text",
              "@Y@X4z@",
              {{1, 1, '@', 0x07},
               {2, 1, 'Y', 0x07},
               {3, 1, '@', 0x07},
               {4, 1, 'X', 0x07},
               {5, 1, '4', 0x07},
               {6, 1, 'z', 0x07}},
              7,
              1,
              0x07,
              1},
             {"an @ before a code", "@@X20b", {{1, 1, '@', 0x07}, {2, 1, 'b', 0x20}}, 3, 1, 0x20, 1},
             {"ANSI sequences still act", "@X1F" ESC "[2Cq", {{3, 1, 'q', 0x1F}}, 4, 1, 0x1F, 1},
             {"a code after a long run",
              Repeat('a', 20) + "@X1Fb",
              {{20, 1, 'a', 0x07}, {21, 1, 'b', 0x1F}},
              22,
              1,
              0x1F,
              1},
         }},
        {Dialect::Avatar,
         {
             {"^V^A sets the attribute without blink",
              "\x16\x01\x9E"
              "ab",
              {{1, 1, 'a', 0x1E}, {2, 1, 'b', 0x1E}},
              3,
              1,
              0x1E,
              1},
             {"^V^B turns blink on",
              "\x16\x01\x1E\x16\x02"
              "a",
              {{1, 1, 'a', 0x9E}},
              2,
              1,
              0x9E,
              1},
             {"^Y repeats a character",
              "\x19z\x05",
              {{1, 1, 'z', 0x07}, {5, 1, 'z', 0x07}, {6, 1, 0, 0}},
              6,
              1,
              0x07,
              1},
             {"^V^H goes to row, column", "\x16\x08\x03\x0Aq", {{10, 3, 'q', 0x07}}, 11, 3, 0x07, 3},
             {"^V^H clamps to the screen", "\x16\x08\x63\xC8", {}, 80, 25, 0x07, 0},
             {"^V^C ^D ^E ^F move one cell",
              "\x16\x08\x05\x05\x16\x03\x16\x05\x16\x04\x16\x04\x16\x06\x16\x06x",
              {{6, 6, 'x', 0x07}},
              7,
              6,
              0x07,
              6},
             {"^V^G clears to the end of the row",
              "abcdef\x16\x08\x01\x03\x16\x01\x20\x16\x07",
              {{2, 1, 'b', 0x07}, {3, 1, ' ', 0x20}, {80, 1, ' ', 0x20}},
              3,
              1,
              0x20,
              1},
             {"an unknown ^V command is dropped",
              "\x16\x0F"
              "ab",
              {{1, 1, 'a', 0x07}},
              3,
              1,
              0x07,
              1},
         }},
        {Dialect::Avatar,
         {
             {"a code after a long run",
              Repeat('a', 20) +
                  "\x16\x01\x1e"
                  "b" +
                  Repeat('c', 20) +
                  "\x19"
                  "d\x03",
              {{20, 1, 'a', 0x07}, {21, 1, 'b', 0x1E}, {41, 1, 'c', 0x1E}, {42, 1, 'd', 0x1E}, {44, 1, 'd', 0x1E}},
              45,
              1,
              0x1E,
              1},
         }},
        {Dialect::Ansi,
         {
             // The bytes next to the controls 7 to 13, ESC, and the dialects' bytes are glyphs in ANSI.
             {"every byte but the controls is a glyph in a long run",
              Repeat('a', 16) + "\x06\x0e\x1a\x1c\x16\x19@\xff" + Repeat('b', 16) + "\r",
              {{17, 1, 0x06, 0x07}, {18, 1, 0x0e, 0x07}, {19, 1, 0x1a, 0x07}, {24, 1, 0xff, 0x07}, {40, 1, 'b', 0x07}},
              1,
              1,
              0x07,
              1},
             {"in ANSI they are text",
              "@X1F\x19",
              {{1, 1, '@', 0x07}, {4, 1, 'F', 0x07}, {5, 1, 0x19, 0x07}},
              6,
              1,
              0x07,
              1},
         }},
    };
    for (const Dialected& d : dialects) {
        dialect = d.dialect;
        RunCases(d.cases);
    }
    dialect = Dialect::Ansi;
}

// A run written over a drawn row changes its own cells only, however many bytes follow it.
TEST(AnsiInterpreter, ARunOverADrawnRowKeepsTheCellsPastIt)
{
    RunCases({{"a short run, then a move and more text",
               Repeat('a', 60) + "\rbc" ESC "[40Cd" + Repeat('e', 20),
               {{1, 1, 'b', 0x07},
                {2, 1, 'c', 0x07},
                {3, 1, 'a', 0x07},
                {17, 1, 'a', 0x07},
                {42, 1, 'a', 0x07},
                {43, 1, 'd', 0x07},
                {63, 1, 'e', 0x07},
                {64, 1, 0, 0}},
               64,
               1,
               0x07,
               1}});
}

// The interpreter takes runs of text several bytes at a time: whatever byte ends a run, at whatever
// place, whole it draws what it draws one byte at a time, in each dialect.
TEST(AnsiInterpreter, EveryByteThatEndsARunAtEveryPlaceAsByteByByte)
{
    struct Ending {
        Dialect dialect;
        std::string bytes;
    };
    const Ending endings[] = {
        {Dialect::Ansi, "\x07\x08\x09\x0a\x0b\x0c\x0d\x1b"}, {Dialect::PcBoard, "@"}, {Dialect::Avatar, "\x16\x19"}};
    for (const Ending& ending : endings)
        for (const char end : ending.bytes)
            for (std::size_t before = 0; before <= 40; ++before) {
                SCOPED_TRACE("byte " + std::to_string(static_cast<uint8_t>(end)) + " after " + std::to_string(before));
                // The byte, then what makes it a code in its dialect, then text on to the row's end.
                const std::string input =
                    std::string(5, '.') + Repeat('a', before) + end + "\x01[1mX1F" + Repeat('b', 40);
                dialect = ending.dialect;
                StartDocument();
                Feed(input, Split::Whole);
                const std::vector<uint8_t> whole(TextMemory, TextMemory + TextMemorySize);
                const uint16_t column = CursorColumn, row = CursorRow, highest = HighestRow;
                const uint8_t attribute = CurrentAttribute, state = ParserState;
                StartDocument();
                Feed(input, Split::ByteByByte);
                EXPECT_TRUE(std::equal(whole.begin(), whole.end(), TextMemory));
                EXPECT_EQ(CursorColumn, column);
                EXPECT_EQ(CursorRow, row);
                EXPECT_EQ(HighestRow, highest);
                EXPECT_EQ(CurrentAttribute, attribute);
                EXPECT_EQ(ParserState, state);
            }
    dialect = Dialect::Ansi;
}

TEST(AnsiInterpreter, RowNumberWrappingToZeroWritesNothing)
{
    // 65,535 line feeds take the 16-bit row to 0: the cell "above row 1" is no cell at all.
    StartDocument();
    std::vector<uint8_t> before(TextMemory, TextMemory + TextMemorySize);
    FeedString(Repeat('\n', 65535) + "xyz" ESC "[K\b");
    EXPECT_EQ(CursorRow, 0);
    EXPECT_EQ(CursorColumn, 3);
    EXPECT_EQ(HighestRow, 65535);
    EXPECT_EQ(std::memcmp(before.data(), TextMemory, TextMemorySize), 0);
}

TEST(AnsiInterpreter, BellSoundsAndOnlyThenCountsTheRowACursorMoveReached)
{
    StartDocument();
    FeedString(ESC "[20B");
    EXPECT_EQ(CursorRow, 21);
    EXPECT_EQ(HighestRow, 0);
    const int64_t start = headless::VirtualTimeUs();
    FeedByte(7);
    EXPECT_EQ(headless::ToneCount(), 1u);
    EXPECT_EQ(headless::CurrentTone(), 0u);
    EXPECT_EQ(headless::VirtualTimeUs() - start, 75000);
    EXPECT_EQ(CursorColumn, 1);
    EXPECT_EQ(CursorRow, 21);
    EXPECT_EQ(HighestRow, 21);
}

TEST(AnsiInterpreter, StateCarriesOverToTheNextDocument)
{
    StartDocument();
    FeedString("text" ESC "[1;3");
    EXPECT_EQ(ParserState, 2);
    EXPECT_EQ(ParamText.Str(), "1;3");
    // The next document's preparation leaves the parser alone; its first bytes close the sequence.
    CurrentAttribute = 0x07;
    HighestRow = 0;
    SetCursor(1, 1);
    FeedString("4mX");
    EXPECT_EQ(headless::CellChar(1, 1), 'X');
    EXPECT_EQ(headless::CellAttribute(1, 1), 0x09);
    EXPECT_EQ(ParserState, 0);
    EXPECT_TRUE(ParamText.Empty());
}

// Preparing the canvas clears only the rows that can differ from a whole clear: whatever the last
// document wrote and wherever the viewer's cursor took it, the next document starts from the canvas
// ClearCanvas leaves.
TEST(AnsiInterpreter, PreparingTheCanvasLeavesItAsAWholeClearDoes)
{
    struct Before {
        const char* name;
        std::string input;
        uint16_t cursor_row;               // where the viewer put the cursor before it; 0: no document yet
        uint16_t columns = ScreenColumns;  // the width the earlier piece was drawn at
    };
    const std::vector<Before> cases = {
        {"no document yet: the blanks the display starts with", "", 0},
        {"text wrapping far down the canvas", std::string(80 * 300 + 7, 'x'), 1},
        {"line feeds to row 600, then back to the top", std::string(600, '\n') + "y" ESC "[H", 1},
        {"an erase on a row the viewer's cursor reached, HighestRow below it", ESC "[44m" ESC "[K", 700},
        {"a backspace on the last row of the canvas", "\b", CanvasRows},
        {"the screen cleared and written by cursor moves", ESC "[2J" ESC "[25;70HEND" ESC "[s" ESC "[u", 1},
        {"a 160-column piece down to its row 120", std::string(160 * 120, 'w'), 1, 160},
        {"a 510-column piece, its last cell on row 300", std::string(300, '\n') + ESC "[510Cv", 1, 510},
        {"a write far below after a gap of untouched rows", std::string(1000, '\n') + "TEST", 1},
        {"a write far below, then one back up between", std::string(1000, '\n') + "x" ESC "[400Ay", 1},
        {"a row that starts in one chunk and ends in the next", std::string(76, '\n') + "s", 1},
        {"the last row of a chunk and the first of the next", std::string(255, '\n') + "p\nq", 1},
        {"a 510-column piece with rows 1 and 150 only", "a" + std::string(149, '\n') + "w", 1, 510},
    };
    const std::string next = ESC "[1;31mNEXT\r\nDOCUMENT" ESC "[K\r\n" + std::string(200, 'z');
    auto next_document = [&] {
        CurrentAttribute = 0x07;
        HighestRow = 0;
        SetCursor(1, 1);
        FeedString(next);
        return std::vector<uint8_t>(TextMemory, TextMemory + TextMemorySize);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        headless::Install();
        InitAnsiInterpreter();
        if (c.cursor_row > 0) {
            PrepareCanvas();
            HighestRow = 0;
            SetCursor(1, c.cursor_row);
            SetCanvasColumns(c.columns, c.columns);
            FeedString(c.input);
            SetCanvasColumns(ScreenColumns, ScreenColumns);
        }
        PrepareCanvas();
        const std::vector<uint8_t> prepared = next_document();
        ClearCanvas();
        const std::vector<uint8_t> cleared = next_document();
        EXPECT_TRUE(prepared == cleared);
    }
}

}  // namespace

namespace {

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string SourceDir()
{
    const char* dir = std::getenv("KELVANE_SOURCE_DIR");
    return dir != nullptr ? dir : ".";
}

// A real piece with cursor moves, colour changes and CR LF line ends, up to its Ctrl-Z (the SAUCE record
// behind it is no part of the picture). The golden dump was checked by eye against a rendering of it.
TEST(AnsiInterpreter, RendersARealPieceAsTheGoldenDumpShows)
{
    std::string art = ReadBytes(SourceDir() + "/tests/data/bs-ansilove.ans");
    ASSERT_FALSE(art.empty()) << "tests/data/bs-ansilove.ans is missing";
    art.resize(art.find('\x1a'));
    const std::string golden_path = SourceDir() + "/tests/viewer/golden/bs-ansilove.ans.txt";

    for (Split split : {Split::Whole, Split::ByteByByte, Split::Pieces}) {
        SCOPED_TRACE(SplitName(split));
        StartDocument();
        Feed(art, split);
        const std::string dump = "HighestRow " + std::to_string(HighestRow) + ", cursor " +
                                 std::to_string(CursorColumn) + "," + std::to_string(CursorRow) + ", attribute " +
                                 std::to_string(CurrentAttribute) + "\n" + headless::DumpText(1, 25) +
                                 headless::DumpAttributes(1, 25);
        if (std::getenv("KELVANE_UPDATE_GOLDEN") != nullptr) {
            std::ofstream(golden_path, std::ios::binary) << dump;
        }
        EXPECT_EQ(dump, ReadBytes(golden_path));
    }
}

}  // namespace
