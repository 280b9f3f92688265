// The interpreter's state and its hot loop: FeedString takes runs of text, line ends and whole
// sequences itself and hands every other byte to the one-byte step (AnsiSteps.cpp).
#include "viewer/AnsiInterpreter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/TextScreen.h"
#include "platform/Video.h"
#include "viewer/AnsiSteps.h"
#include "viewer/SequenceMemo.h"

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

namespace {

using namespace ansi_step;

// The rows from the top that lie within the bytes every clear clears, at the canvas's width.
uint16_t cleared_rows = ScreenRows;

// What the hot loop below keeps in locals over a run of bytes: the interpreter's state and the
// attribute. Stores through a byte pointer may alias any global, so these stay out of memory until the
// run ends or a byte needs the step of one byte at a time.
struct Registers {
    uint16_t column, row, highest;
    uint8_t attribute;
};

Registers LoadRegisters() { return {CursorColumn, CursorRow, HighestRow, CurrentAttribute}; }

void StoreRegisters(const Registers& r)
{
    CursorColumn = r.column;
    CursorRow = r.row;
    HighestRow = r.highest;
    CurrentAttribute = r.attribute;
}

// The canvas as the hot loop sees it for one call.
struct Canvas {
    uint8_t* base;
    std::size_t row_cells;
    uint16_t columns;
    const std::array<bool, 256>& printable;
    // Beside 7 to 13 and ESC, the two bytes the dialect keeps from the character writer (ESC twice in
    // ANSI), for PrintSixteens.
    std::array<uint8_t, 2> extra;
    // The rows from the top that lie within the bytes every clear clears (at least the first).
    uint16_t cleared_rows;
    // Rows of the screen's 80 cells: each is one of CanvasWritten's.
    bool screen_wide;
};

// A row the hot loop writes, to CanvasWritten: at the screen's width one bit set where it lies, with no
// call, so that a row costs a compare, and a store once it lies below the rows every clear clears.
inline void MarkRow(uint16_t row, const Canvas& canvas)
{
    if (row <= canvas.cleared_rows) [[likely]]
        return;
    if (canvas.screen_wide) [[likely]] {
        CanvasWritten.Set(row - 1U);
    } else {
        const std::size_t row_cell = static_cast<std::size_t>(row - 1) * canvas.row_cells;
        CanvasWritten.Add(row_cell * 2, (row_cell + canvas.columns) * 2);
    }
}

std::array<uint8_t, 2> DialectBytes()
{
    switch (DocumentDialect) {
    case Dialect::PcBoard: return {'@', '@'};
    case Dialect::Avatar: return {22, 25};
    default: return {Esc, Esc};
    }
}

// Printable bytes sixteen at a time while sixteen whole ones lie before `stop`: each goes to its cell
// with the attribute beside it. Returns where the byte-wise loop goes on.
const uint8_t* PrintSixteens(const uint8_t* next, const uint8_t* const stop, uint8_t*& cell, uint8_t attribute,
                             std::array<uint8_t, 2> extra)
{
#if defined(__SSE2__)
    const __m128i seven = _mm_set1_epi8(7), six = _mm_set1_epi8(6), esc = _mm_set1_epi8(static_cast<char>(Esc));
    const __m128i extra_a = _mm_set1_epi8(static_cast<char>(extra[0]));
    const __m128i extra_b = _mm_set1_epi8(static_cast<char>(extra[1]));
    const __m128i attributes = _mm_set1_epi8(static_cast<char>(attribute));
    for (; stop - next >= 16; next += 16, cell += 32) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(next));
        // 7 to 13: the byte less 7 is at most 6, unsigned.
        const __m128i less_seven = _mm_sub_epi8(bytes, seven);
        __m128i controls = _mm_cmpeq_epi8(_mm_min_epu8(less_seven, six), less_seven);
        controls = _mm_or_si128(controls, _mm_cmpeq_epi8(bytes, esc));
        controls = _mm_or_si128(controls, _mm_cmpeq_epi8(bytes, extra_a));
        controls = _mm_or_si128(controls, _mm_cmpeq_epi8(bytes, extra_b));
        if (_mm_movemask_epi8(controls) != 0) break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cell), _mm_unpacklo_epi8(bytes, attributes));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cell + 16), _mm_unpackhi_epi8(bytes, attributes));
    }
#else
    (void)stop;
    (void)cell;
    (void)attribute;
    (void)extra;
#endif
    return next;
}

// A run of CRs and LFs in the text state: the same cursor and HighestRow as taking them one by one.
// Along the run the row only grows, so HighestRow takes its last value. Byte by byte for a short run,
// then eight bytes at a time.
const uint8_t* LineEnds(const uint8_t* next, const uint8_t* const end, uint16_t& column, uint16_t& row,
                        uint16_t& highest)
{
    uint32_t rows = row;
    bool any_cr = false;
    auto one = [&](uint8_t byte) {
        if (byte == Cr) {
            any_cr = true;
        } else {
            ++rows;
        }
    };
    const uint8_t* const first_eight = next + std::min<std::ptrdiff_t>(end - next, 8);
    for (; next < first_eight && (*next == Cr || *next == Lf); ++next) one(*next);
    if (next == first_eight) {
        if constexpr (std::endian::native == std::endian::little) {
            constexpr uint64_t Ones = 0x0101010101010101, Lows = 0x7F7F7F7F7F7F7F7F, Highs = ~Lows;
            // The top bit of each byte that is 0, exactly.
            auto zero_bytes = [](uint64_t word) { return ~(((word & Lows) + Lows) | word | Lows); };
            for (; end - next >= 8; next += 8) {
                uint64_t word = 0;
                std::memcpy(&word, next, sizeof word);
                const uint64_t crs = zero_bytes(word ^ (Ones * Cr)), lfs = zero_bytes(word ^ (Ones * Lf));
                if ((crs | lfs) != Highs) break;
                // The LFs counted by a multiply: std::popcount is a library call on the baseline x86-64.
                rows += static_cast<uint32_t>(((lfs >> 7) * Ones) >> 56);
                any_cr = any_cr || crs != 0;
            }
        }
        for (; next < end && (*next == Cr || *next == Lf); ++next) one(*next);
    }
    if (any_cr) column = 1;
    // Past 65535 the 16-bit row starts again from 0, and the highest it had was 65535.
    highest = rows > 0xFFFF ? uint16_t{0xFFFF} : std::max(highest, static_cast<uint16_t>(rows));
    row = static_cast<uint16_t>(rows);
    return next;
}

// A run of text in the text state: printable bytes from a column within the row, CRs and LFs. The same
// cells, cursor, HighestRow and attribute as taking them one by one; each row's part is written
// straight into the canvas row. Stops in front of any other byte.
const uint8_t* TextRun(const uint8_t* next, const uint8_t* const end, Registers& r, const Canvas& canvas)
{
    constexpr std::size_t CanvasCells = TextMemorySize / 2;
    // Plain locals: the cell stores cannot be taken to change them.
    const bool* const printable_byte = canvas.printable.data();
    uint8_t* const base = canvas.base;
    const std::size_t row_cells = canvas.row_cells;
    const uint16_t columns = canvas.columns;
    uint8_t attribute = r.attribute;
    uint16_t column = r.column, row = r.row, highest = r.highest;
    while (next < end) {
        if (!printable_byte[*next]) {
            if (*next != Cr && *next != Lf) break;
            // Each clears the background; an LF's row counts at once, as after every byte of the writer.
            next = LineEnds(next, end, column, row, highest);
            attribute &= static_cast<uint8_t>(~BackgroundBits);
            continue;
        }
        // A cursor never placed (column 0) takes the one-byte path.
        if (column < 1 || column > columns) break;
        // The bytes that fit on this row; the last of them may be the one that wraps.
        const uint8_t* const stop = next + std::min<std::ptrdiff_t>(end - next, columns - column + 1);
        const uint8_t* const start = next;
        const std::size_t row_cell = static_cast<std::size_t>(row - 1) * row_cells;
        // Whole rows only, as every writer: a row that does not fit the canvas is not drawn.
        if (row >= 1 && row_cell + columns <= CanvasCells) {
            MarkRow(row, canvas);
            uint8_t* cell = base + (row_cell + column - 1) * 2;
            auto print_up_to = [&](const uint8_t* const until) {
                while (next < until && printable_byte[*next]) {
                    cell[0] = *next++;
                    cell[1] = attribute;
                    cell += 2;
                }
            };
            // Most runs are short: byte by byte first, sixteen at a time only past the eighth byte.
            const uint8_t* const eighth = next + std::min<std::ptrdiff_t>(stop - next, 8);
            print_up_to(eighth);
            if (next == eighth) {
                next = PrintSixteens(next, stop, cell, attribute, canvas.extra);
                print_up_to(stop);
            }
        } else {
            while (next < stop && printable_byte[*next]) ++next;
        }
        column = static_cast<uint16_t>(column + (next - start));
        // After each byte but a wrapping one the cursor was on the row; after the wrapping one, on the
        // next, which is the higher.
        if (column > columns) {
            column = 1;
            ++row;
        }
        highest = std::max(highest, row);
    }
    r.attribute = attribute;
    r.column = column;
    r.row = row;
    r.highest = highest;
    return next;
}

// The parameters of a control sequence read where they lie instead of going through ParamText byte by
// byte: the first two as ParameterReader would take them, and for an "m" its codes applied to the
// attribute on the way. Returns the final, or nullptr when the sequence is not complete here or needs
// the byte-wise rules ("?", more than 255 parameter bytes); then nothing changed.
const uint8_t* ReadParameters(const uint8_t* const first, const uint8_t* const end, Registers& r, int& first_value,
                              int& second_value)
{
    const uint8_t* const limit = first + std::min<std::ptrdiff_t>(end - first, ParamText.Max());
    // The parameters are taken as SGR codes on the way, as Renditions takes them; kept if the final is
    // an "m". Each number up to its ";" (a trailing ";" adds none); no parameter at all is a 0.
    uint8_t attribute = r.attribute;
    int value = 0;
    // The first two parameters in two scalars, not an array indexed by the count: a store and reload
    // through the stack on every ";" stalls the loop.
    first_value = 0;
    second_value = 0;
    int separators = 0;
    const uint8_t* at = first;
    for (; at < limit; ++at) {
        const auto digit = static_cast<unsigned>(*at - '0');
        if (digit <= 9) {
            value = std::min(value * 10 + static_cast<int>(digit), ParameterCeiling);
        } else if (*at == ';') {
            attribute = Rendition(attribute, value);
            second_value = separators == 1 ? value : second_value;
            first_value = separators == 0 ? value : first_value;
            ++separators;
            value = 0;
        } else {
            break;
        }
    }
    // At the limit: the end of the bytes, or a 256th parameter byte.
    if (at == limit && (at == end || IsParameterByte(*at))) return nullptr;
    // Most sequences are renditions: taken before the other finals.
    if (*at == 'm') {
        r.attribute = at == first || at[-1] != ';' ? Rendition(attribute, value) : attribute;
        return at;
    }
    if (*at == '?') return nullptr;
    if (separators == 0) first_value = value;
    if (separators == 1) second_value = value;
    return at;
}

// The bytes that may stand between "[" and the final.
constexpr std::array<bool, 256> ParameterBytes = [] {
    std::array<bool, 256> table{};
    for (int byte = 0; byte < 256; ++byte) table[byte] = (byte >= '0' && byte <= '9') || byte == ';';
    return table;
}();

// The same from the memo, for a sequence seen before, with sequence_memo::KeyBytes bytes readable from
// `first`. nullptr when it is not known yet (then the memo learns it) or has too many parameter bytes:
// then ReadParameters reads it.
const uint8_t* Remembered(const uint8_t* const first, Registers& r, int& first_value, int& second_value)
{
    // The final found byte by byte, as ReadParameters finds it: a branch a byte, which the predictor
    // learns, costs less than classifying the bytes at once, a result every later step would wait for.
    const uint8_t* at = first;
    const uint8_t* const most = first + sequence_memo::MostParameterBytes;
    while (at < most && ParameterBytes[*at]) ++at;
    if (ParameterBytes[*at]) return nullptr;
    const auto length = static_cast<std::size_t>(at - first);
    sequence_memo::Slot slot{};
    const sequence_memo::Meaning* known = sequence_memo::Look(first, length, slot);
    if (known == nullptr) {
        // A copy, so that the look-up's slot stays in registers on the way of a sequence seen before.
        const sequence_memo::Slot miss = slot;
        sequence_memo::Fill(miss, first, length);
        return nullptr;
    }
    if (*at == 'm') {
        r.attribute = static_cast<uint8_t>((r.attribute & known->keep) | known->set);
    } else {
        first_value = known->first;
        second_value = known->second;
    }
    return at;
}

// A whole control sequence from its ESC within the bytes given. Returns the byte after it, or nullptr
// when it is not complete here or needs the byte-wise rules; then nothing changed.
const uint8_t* Sequence(const uint8_t* esc, const uint8_t* const end, Registers& r, const Canvas& canvas)
{
    if (end - esc < 3 || esc[1] != '[') return nullptr;
    const uint8_t* const first = esc + 2;
    int first_value = 0, second_value = 0;
    const uint8_t* at = nullptr;
    if (end - first >= static_cast<std::ptrdiff_t>(sequence_memo::KeyBytes))
        at = Remembered(first, r, first_value, second_value);
    if (at == nullptr) at = ReadParameters(first, end, r, first_value, second_value);
    if (at == nullptr) return nullptr;
    const uint8_t final_byte = *at;
    if (final_byte == 'm') return at + 1;
    // The cursor commands read a missing or zero count as 1 and clamp to the screen (as wide as the
    // piece when it is wider), although the canvas is taller.
    const int n = first_value == 0 ? 1 : first_value;
    const int columns = canvas.columns;
    switch (final_byte) {
    case 'H':
    case 'f':
        r.row = static_cast<uint16_t>(std::min(n, ScreenRows));
        r.column = static_cast<uint16_t>(std::min(second_value == 0 ? 1 : second_value, columns));
        break;
    case 'A': r.row = static_cast<uint16_t>(std::max(r.row - n, 1)); break;
    case 'B': r.row = static_cast<uint16_t>(std::min(r.row + n, ScreenRows)); break;
    case 'C': r.column = static_cast<uint16_t>(std::min(r.column + n, columns)); break;
    case 'D': r.column = static_cast<uint16_t>(std::max(r.column - n, 1)); break;
    case 's':
        SavedColumn = r.column;
        SavedRow = r.row;
        break;
    case 'u':
        // Nothing saved yet (or a position that never was on the canvas): the top left, as RestoreCursor.
        r.column = SavedColumn == 0 || SavedRow == 0 ? uint16_t{1} : SavedColumn;
        r.row = SavedColumn == 0 || SavedRow == 0 ? uint16_t{1} : SavedRow;
        break;
    default:
        // The erases: through the state in memory. An unknown final is consumed.
        if (IsFinalByte(final_byte)) {
            StoreRegisters(r);
            RunCommand(final_byte,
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
    sequence_memo::Clear();
    CanvasWritten = CanvasMark::Whole();
    BindCanvas();
}

void PrepareCanvas()
{
    constexpr std::size_t ScreenBytes = std::size_t{ScreenRows} * ScreenColumns * 2;
    ClearWrittenCanvas(ScreenBytes);
}

void SetCanvasColumns(uint16_t columns, uint16_t row_cells)
{
    CanvasColumns = columns;
    CanvasRowCells = row_cells < columns ? columns : row_cells;
    // A row r lies within the bytes every clear clears while (r - 1) * row cells + columns cells fit them.
    constexpr std::size_t ClearedCells = AlwaysClearedBytes / 2;
    cleared_rows =
        static_cast<uint16_t>(ClearedCells < CanvasColumns ? 0 : (ClearedCells - CanvasColumns) / CanvasRowCells + 1);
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
    const Canvas canvas{CanvasBase,
                        CanvasRowCells,
                        CanvasColumns,
                        *printable,
                        DialectBytes(),
                        cleared_rows,
                        CanvasRowCells == ScreenColumns && CanvasColumns == ScreenColumns};
    Registers r = LoadRegisters();
    // ParserState changes only in Step, after which it is read again; in the text state ParamText is
    // empty, and a whole sequence leaves it so.
    uint8_t state = ParserState;
    while (next < end) {
        if (state == 0) {
            // After a run of text the next byte is nearly always an ESC: one compare sends it on.
            const uint8_t byte = *next;
            if (byte == Esc) {
                if (const uint8_t* after = Sequence(next, end, r, canvas)) {
                    next = after;
                    continue;
                }
            } else if ((canvas.printable[byte] && r.column >= 1 && r.column <= canvas.columns) || byte == Cr ||
                       byte == Lf) {
                next = TextRun(next, end, r, canvas);
                continue;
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
