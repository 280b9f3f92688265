// The record of the canvas's written rows and the clear that follows it.
#include "viewer/CanvasMark.h"

#include <algorithm>
#include <bit>
#include <cstring>

CanvasMark CanvasWritten = CanvasMark::Whole();

void CanvasMark::AddRows(std::size_t first, std::size_t last)
{
    for (std::size_t word = first / 64; word <= last / 64; ++word) {
        const std::size_t from = word == first / 64 ? first % 64 : 0, to = word == last / 64 ? last % 64 : 63;
        // Bits from to to; with to at 63, 2 << 63 wraps to 0 and the mask still ends at bit 63.
        words[word] |= (uint64_t{2} << to) - (uint64_t{1} << from);
    }
}

CanvasMark CanvasMark::Whole()
{
    CanvasMark mark;
    mark.words.fill(~uint64_t{0});
    return mark;
}

void MarkCanvasWritten(std::size_t from, std::size_t to)
{
    to = std::min(to, TextMemorySize);
    if (to > from) CanvasWritten.Add(from, to);
}

void ClearWrittenCanvas(std::size_t at_least)
{
    // The first rows, as a rule the screen's 25: within the first word.
    const std::size_t head = (std::clamp(at_least, AlwaysClearedBytes, TextMemorySize) + RowBytes - 1) / RowBytes;
    if (head < 64) {
        CanvasWritten.words[0] |= (uint64_t{1} << head) - 1;
    } else {
        CanvasWritten.AddRows(0, head - 1);
    }
    // Most documents write rows from the top only, within the first word: one clear, no search.
    uint64_t beyond = 0;
    for (std::size_t word = 1; word < CanvasWritten.words.size(); ++word) beyond |= CanvasWritten.words[word];
    if (const uint64_t first = CanvasWritten.words[0]; beyond == 0 && (first & (first + 1)) == 0) {
        std::memset(TextMemory, 0, static_cast<std::size_t>(std::countr_one(first)) * RowBytes);
        CanvasWritten.words[0] = 0;
        TouchVideo();
        return;
    }
    // Else each run of marked rows, found word by word; a run that goes on into the next word waits for it.
    std::size_t from = 0, to = 0;
    for (std::size_t word = 0; word < CanvasWritten.words.size(); ++word) {
        uint64_t bits = CanvasWritten.words[word];
        CanvasWritten.words[word] = 0;
        if (bits == 0) continue;
        do {
            const auto start = static_cast<std::size_t>(std::countr_zero(bits));
            const auto length = static_cast<std::size_t>(std::countr_one(bits >> start));
            const std::size_t row = word * 64 + start;
            if (row != to) {
                if (to > from) std::memset(TextMemory + from * RowBytes, 0, (to - from) * RowBytes);
                from = row;
            }
            to = row + length;
            bits = start + length >= 64 ? 0 : bits & ~((uint64_t{2} << (start + length - 1)) - 1);
        } while (bits != 0);
    }
    if (to > from) std::memset(TextMemory + from * RowBytes, 0, (to - from) * RowBytes);
    TouchVideo();
}
