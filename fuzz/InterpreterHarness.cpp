#include "fuzz/InterpreterHarness.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/TextScreen.h"
#include "platform/Video.h"
#include "viewer/AnsiInterpreter.h"

namespace {

struct Outcome {
    std::vector<uint8_t> canvas;
    uint16_t column, row, highest, saved_row;
    uint8_t parser_state;
    uint16_t saved_column;
    uint8_t attribute;
    std::string params;

    bool operator==(const Outcome&) const = default;
};

void StartDocument()
{
    InitAnsiInterpreter();
    ClearCanvas();
    // Nothing counted as written from here on.
    PrepareCanvas();
    CurrentAttribute = 0x07;
    HighestRow = 0;
    SetCursor(1, 1);
}

Outcome Take()
{
    return {std::vector<uint8_t>(TextMemory, TextMemory + TextMemorySize),
            CursorColumn,
            CursorRow,
            HighestRow,
            SavedRow,
            ParserState,
            SavedColumn,
            CurrentAttribute,
            ParamText.Str()};
}

// Each byte moves the cursor at most one row down (a line feed, a wrap), and the cursor commands stay
// within the 25 screen rows; restore goes back to a row the cursor held. So after n bytes the row is at
// most 25 + n: for any input shorter than the canvas's 1024 rows less 25, the cursor never leaves it.
std::string CheckState(std::size_t fed)
{
    if (CursorColumn < 1 || CursorColumn > ScreenColumns) return "column " + std::to_string(CursorColumn);
    if (CursorRow < 1 || CursorRow > ScreenRows + fed) return "row " + std::to_string(CursorRow);
    if (HighestRow > ScreenRows + fed) return "highest row " + std::to_string(HighestRow);
    if (ParserState > 2) return "parser state " + std::to_string(ParserState);
    if (CanvasBase != TextMemory) return "canvas moved";
    return {};
}

// What the next document's preparation leaves: the blank canvas, or the first cell it missed.
std::string CheckPrepared()
{
    static const std::vector<uint8_t> blank(TextMemorySize, 0);
    PrepareCanvas();
    // memcmp first: the byte-wise search is slow under the fuzzer's instrumentation.
    if (std::memcmp(TextMemory, blank.data(), TextMemorySize) == 0) return {};
    const uint8_t* const left = std::find_if(TextMemory, TextMemory + TextMemorySize, [](uint8_t b) { return b != 0; });
    return "the next preparation leaves byte " + std::to_string(left - TextMemory);
}

}  // namespace

std::string CheckInterpreterInput(const uint8_t* data, std::size_t size)
{
    if (size == 0) return {};
    const uint8_t cut = data[0];
    const std::string_view document(reinterpret_cast<const char*>(data + 1), size - 1);

    // Pieces of 1 up to a size the cut byte picks, in a sequence it seeds; pieces of one byte go through
    // FeedByte.
    static constexpr std::size_t largest_piece[4] = {1, 4, 64, 300};
    uint32_t random = cut;
    StartDocument();
    for (std::size_t at = 0; at < document.size();) {
        random = random * 1103515245u + 12345u;
        std::size_t piece = 1 + (random >> 16) % largest_piece[cut & 3];
        if (piece > document.size() - at) piece = document.size() - at;
        if (piece == 1) {
            FeedByte(static_cast<uint8_t>(document[at]));
        } else {
            FeedString(document.substr(at, piece));
        }
        at += piece;
        if (std::string failed = CheckState(at); !failed.empty())
            return failed + " after " + std::to_string(at) + " bytes";
    }
    const Outcome in_pieces = Take();
    if (std::string failed = CheckPrepared(); !failed.empty()) return failed + " fed in pieces";

    StartDocument();
    FeedString(document);
    if (std::string failed = CheckState(document.size()); !failed.empty()) return failed + " fed whole";
    if (!(Take() == in_pieces)) return "the picture depends on the cut";
    if (std::string failed = CheckPrepared(); !failed.empty()) return failed + " fed whole";
    return {};
}
