#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Video.h"
#include "platform/headless/Headless.h"
#include "viewer/AnsiInterpreter.h"

#define ESC "\x1b"

namespace {

// Preparing the canvas for the next document clears the screen's rows and what the last one wrote, and
// nothing else: a row that no document wrote keeps whatever it holds, so that a document far down the
// canvas costs its own rows to clear, not all those above it. Given in screen rows (160 bytes each) from
// 0; a wider piece's row covers the screen rows its bytes touch.
TEST(CanvasMark, PreparingTheCanvasClearsNoRowTheLastDocumentLeftAlone)
{
    struct Written {
        const char* name;
        std::string input;
        uint16_t columns;
        std::vector<std::size_t> rows;  // written below the screen's 25
    };
    const std::vector<Written> cases = {
        {"a word far below 1000 line feeds", std::string(1000, '\n') + "TEST", 80, {1000}},
        {"an erase to the end of a row far below", std::string(699, '\n') + ESC "[44m" ESC "[K", 80, {699}},
        {"backspaces from the start of a row far below, onto the one above",
         std::string(400, '\n') + "\b\b",
         80,
         {399}},
        {"a run that wraps onto the next row", std::string(39, '\n') + std::string(100, 'y'), 80, {39, 40}},
        {"rows of a 160-column piece", std::string(29, '\n') + "x", 160, {58, 59}},
        {"a 510-column row across screen rows",
         std::string(19, '\n') + ESC "[5Cz",
         510,
         {121, 122, 123, 124, 125, 126, 127}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        headless::Install();
        InitAnsiInterpreter();
        PrepareCanvas();
        // Bytes no document wrote, which preparing the canvas has no need to clear.
        std::memset(TextMemory, 0xA5, TextMemorySize);
        HighestRow = 0;
        SetCursor(1, 1);
        SetCanvasColumns(c.columns, c.columns);
        FeedString(c.input);
        SetCanvasColumns(ScreenColumns, ScreenColumns);
        PrepareCanvas();
        for (std::size_t row = 0; row < TextMemorySize / RowBytes; ++row) {
            const bool written = row < ScreenRows || std::find(c.rows.begin(), c.rows.end(), row) != c.rows.end();
            const uint8_t* const first = TextMemory + row * RowBytes;
            const auto cleared = std::count(first, first + RowBytes, 0);
            EXPECT_EQ(cleared, written ? RowBytes : 0) << "screen row " << row;
        }
    }
}

}  // namespace
