// The interpreter's state and its hot loop: FeedString takes runs of text, line ends and whole
// sequences itself and hands every other byte to the one-byte step (AnsiSteps.cpp).
#include "viewer/AnsiInterpreter.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "platform/TextScreen.h"
#include "platform/Video.h"
#include "viewer/AnsiSteps.h"

uint16_t CursorColumn = 0;
uint16_t CursorRow = 0;
uint16_t HighestRow = 0;
uint8_t ParserState = 0;
PString<255> ParamText;
uint16_t SavedColumn = 0;
uint16_t SavedRow = 0;
uint8_t* CanvasBase = nullptr;
uint16_t CanvasColumns = ScreenColumns;
uint16_t CanvasRowCells = ScreenColumns;
Dialect DocumentDialect = Dialect::Ansi;
std::size_t CanvasBytesWritten = TextMemorySize;

namespace {

using namespace ansi_step;

// What the hot loop below keeps in locals over a run of bytes: the interpreter's state, the attribute
// and the written part of the canvas. Stores through a byte pointer may alias any global, so these stay
// out of memory until the run ends or a byte needs the step of one byte at a time.
struct Registers {
    uint16_t column, row, highest;
    uint8_t attribute;
    std::size_t written;
};

Registers LoadRegisters() { return {CursorColumn, CursorRow, HighestRow, CurrentAttribute, CanvasBytesWritten}; }

void StoreRegisters(const Registers& r)
{
    CursorColumn = r.column;
    CursorRow = r.row;
    HighestRow = r.highest;
    CurrentAttribute = r.attribute;
    CanvasBytesWritten = r.written;
}

// The canvas as the hot loop sees it for one call.
struct Canvas {
    uint8_t* base;
    std::size_t row_cells;
    uint16_t columns;
    const std::array<bool, 256>& printable;
};

// A run of printable bytes in the text state, from a column within the row: the same cells, cursor
// and HighestRow as taking them one by one. Each row's part is written straight into the canvas row.
const uint8_t* PrintRun(const uint8_t* next, const uint8_t* const end, Registers& r, const Canvas& canvas)
{
    constexpr std::size_t CanvasCells = TextMemorySize / 2;
    do {
        // The bytes that fit on this row; the last of them may be the one that wraps.
        const auto fit = static_cast<std::ptrdiff_t>(canvas.columns - r.column + 1);
        const uint8_t* const stop = next + std::min(end - next, fit);
        const uint8_t* const start = next;
        const std::size_t row_cell = static_cast<std::size_t>(r.row - 1) * canvas.row_cells;
        // Whole rows only, as every writer: a row that does not fit the canvas is not drawn.
        if (r.row >= 1 && row_cell + canvas.columns <= CanvasCells) {
            uint8_t* cell = canvas.base + (row_cell + r.column - 1) * 2;
            const uint8_t attribute = r.attribute;
            while (next < stop && canvas.printable[*next]) {
                cell[0] = *next++;
                cell[1] = attribute;
                cell += 2;
            }
            r.written = std::max(r.written, (row_cell + canvas.columns) * 2);
        } else {
            while (next < stop && canvas.printable[*next]) ++next;
        }
        r.column = static_cast<uint16_t>(r.column + (next - start));
        // After each byte but a wrapping one the cursor was on the row; after the wrapping one, on the
        // next, which is the higher.
        if (r.column > canvas.columns) {
            r.column = 1;
            ++r.row;
        }
        r.highest = std::max(r.highest, r.row);
    } while (next < end && canvas.printable[*next]);
    return next;
}

// The count of a cursor command: the leading number of its parameters, 0 or none read as 1.
int CountOf(const uint8_t* at, const uint8_t* const end)
{
    int value = 0;
    for (; at < end && *at != ';'; ++at) value = std::min(value * 10 + (*at - '0'), ParameterCeiling);
    return value == 0 ? 1 : value;
}

// A whole control sequence from its ESC within the bytes given: its parameters are read where they lie
// instead of going through ParamText byte by byte. Returns the byte after it, or nullptr when it is not
// complete here or needs the byte-wise rules ("?", more than 255 parameter bytes); then nothing changed.
const uint8_t* Sequence(const uint8_t* esc, const uint8_t* const end, Registers& r, const Canvas& canvas)
{
    if (end - esc < 3 || esc[1] != '[') return nullptr;
    const uint8_t* const first = esc + 2;
    const uint8_t* const limit = first + std::min<std::ptrdiff_t>(end - first, ParamText.Max());
    const uint8_t* at = first;
    while (at < limit && IsParameterByte(*at)) ++at;
    if (at == end || IsParameterByte(*at) || *at == '?') return nullptr;
    switch (*at) {
    case 'm': r.attribute = Renditions(r.attribute, first, at); break;
    case 'C':
        r.column = static_cast<uint16_t>(std::min(r.column + CountOf(first, at), static_cast<int>(canvas.columns)));
        break;
    default:
        // The other commands are rare: through the state in memory. An unknown final is consumed.
        if (IsFinalByte(*at)) {
            StoreRegisters(r);
            RunCommand(*at,
                       std::string_view(reinterpret_cast<const char*>(first), static_cast<std::size_t>(at - first)));
            r = LoadRegisters();
        }
        break;
    }
    return at + 1;
}

}  // namespace

void BindCanvas() { CanvasBase = TextMemory; }

void InitAnsiInterpreter()
{
    CursorColumn = 0;
    CursorRow = 0;
    HighestRow = 0;
    ParserState = 0;
    ParamText.Clear();
    SavedColumn = 0;
    SavedRow = 0;
    SetCanvasColumns(ScreenColumns, ScreenColumns);
    SetDialect(Dialect::Ansi);
    ansi_step::pending_digit = 0;
    CanvasBytesWritten = TextMemorySize;
    BindCanvas();
}

void PrepareCanvas()
{
    constexpr std::size_t ScreenBytes = std::size_t{ScreenRows} * ScreenColumns * 2;
    ClearCanvasBytes(CanvasBytesWritten > ScreenBytes ? CanvasBytesWritten : ScreenBytes);
    CanvasBytesWritten = 0;
}

void SetCanvasColumns(uint16_t columns, uint16_t row_cells)
{
    CanvasColumns = columns;
    CanvasRowCells = row_cells < columns ? columns : row_cells;
}

void SetCursor(uint16_t column, uint16_t row)
{
    CursorColumn = column;
    CursorRow = row;
}

void FeedByte(uint8_t byte)
{
    Step(byte);
    TouchVideo();
}

void FeedString(std::string_view text)
{
    if (text.empty()) return;
    const auto* next = reinterpret_cast<const uint8_t*>(text.data());
    const auto* const end = next + text.size();
    const Canvas canvas{CanvasBase, CanvasRowCells, CanvasColumns, *printable};
    Registers r = LoadRegisters();
    // ParserState changes only in Step, after which it is read again; in the text state ParamText is
    // empty, and a whole sequence leaves it so.
    uint8_t state = ParserState;
    while (next < end) {
        if (state == 0) {
            const uint8_t byte = *next;
            if (canvas.printable[byte]) {
                // Columns 1 to CanvasColumns only: a cursor never placed (column 0) takes the one-byte path.
                if (r.column >= 1 && r.column <= canvas.columns) {
                    next = PrintRun(next, end, r, canvas);
                    continue;
                }
            } else if (byte == Cr || byte == Lf) {
                // Each clears the background; an LF's row counts at once, as after every byte of the writer.
                do {
                    if (*next++ == Cr) {
                        r.column = 1;
                    } else {
                        ++r.row;
                    }
                    r.highest = std::max(r.highest, r.row);
                } while (next < end && (*next == Cr || *next == Lf));
                r.attribute &= static_cast<uint8_t>(~BackgroundBits);
                continue;
            } else if (byte == Esc) {
                if (const uint8_t* after = Sequence(next, end, r, canvas)) {
                    next = after;
                    continue;
                }
            }
        }
        StoreRegisters(r);
        Step(*next++);
        r = LoadRegisters();
        state = ParserState;
    }
    StoreRegisters(r);
    TouchVideo();
}
