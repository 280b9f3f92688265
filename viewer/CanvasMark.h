// Which parts of the canvas may hold cells written since it was last prepared, so that preparing the
// next document clears those and nothing else. Kept in screen rows (RowBytes each, the canvas's rows at
// its own 80 columns) whatever the width of the piece: a piece's row covers the screen rows its bytes
// touch, exactly its own at 80 columns and at any multiple of them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/Video.h"

struct CanvasMark {
    static constexpr std::size_t Rows = TextMemorySize / RowBytes;
    static_assert(TextMemorySize % RowBytes == 0 && Rows % 64 == 0);
    std::array<uint64_t, Rows / 64> words{};

    // Screen rows first to last (first <= last < Rows) may now hold written cells.
    void AddRows(std::size_t first, std::size_t last);
    // The same for bytes [from, to) of the canvas (from < to <= TextMemorySize).
    void Add(std::size_t from, std::size_t to) { AddRows(from / RowBytes, (to - 1) / RowBytes); }
    // The same when bytes [from, to) are those of one row of the piece: only loads and compares once its
    // screen rows are marked. A screen row strictly inside the piece's row belongs to no other row of
    // it, so the first and the last tell.
    void AddRow(std::size_t from, std::size_t to)
    {
        const std::size_t first = from / RowBytes, last = (to - 1) / RowBytes;
        if (!Has(first) || !Has(last)) AddRows(first, last);
    }
    CanvasMark& operator|=(const CanvasMark& other)
    {
        for (std::size_t word = 0; word < words.size(); ++word) words[word] |= other.words[word];
        return *this;
    }
    bool Has(std::size_t row) const { return (words[row / 64] >> (row % 64) & 1) != 0; }
    // Screen row `row` alone, in place.
    void Set(std::size_t row) { words[row / 64] |= uint64_t{1} << (row % 64); }
    static CanvasMark Whole();
};

// The canvas's first bytes, the screen's 25 rows at 80 columns: every clear clears them whatever the mark
// holds (the rest of the program writes them too), so a writer need not mark a row that lies within them.
constexpr std::size_t AlwaysClearedBytes = std::size_t{ScreenRows} * RowBytes;
// So the first row of any piece lies within them.
static_assert(AlwaysClearedBytes >= std::size_t{MaxRowCells} * 2);

// Every write to the canvas adds to it: the interpreter's as it writes each row, a writer outside the
// interpreter through MarkCanvasWritten. The whole canvas until the first preparation.
extern CanvasMark CanvasWritten;
// Bytes [from, to) of the canvas were written (nothing when to <= from; clipped to the canvas).
void MarkCanvasWritten(std::size_t from, std::size_t to);
// Clears the canvas's first `at_least` bytes (AlwaysClearedBytes at least) and every screen row written since the last
// clear (character 0, attribute 0), each run of rows in one go; then nothing is counted as written.
void ClearWrittenCanvas(std::size_t at_least);
