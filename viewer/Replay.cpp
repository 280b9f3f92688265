#include "viewer/Replay.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/Backend.h"
#include "platform/Clock.h"
#include "platform/Dos.h"
#include "platform/TextFile.h"
#include "platform/TextScreen.h"
#include "platform/Video.h"
#include "screen/Screen.h"
#include "viewer/AnsiInterpreter.h"
#include "viewer/TextDocument.h"

namespace {

// The frame rate in thousandths of a hertz, so that the bytes of a frame count add up exactly.
constexpr uint64_t FrameRateMilliHz = 70086;
static_assert(FrameRateMilliHz == FrameRateHz * 1000);

const char* const SpeedNames[ReplaySpeedCount] = {"2400", "9600", "14,400", "28,800", "57,600"};
int speed_index = -1;  // of the view's last replay; -1 before its first

// The document as the view rendered it, put back when the replay ends.
struct WholeDocument {
    std::vector<uint8_t> text_memory;
    CanvasMark written;
    uint16_t cursor_column = 0, cursor_row = 0, highest_row = 0, saved_column = 0, saved_row = 0;
    uint8_t parser_state = 0;
    PString<255> param_text;
    uint8_t attribute = 0;
};

void Keep(WholeDocument& whole)
{
    whole.text_memory.assign(TextMemory, TextMemory + TextMemorySize);
    whole.written = CanvasWritten;
    whole.cursor_column = CursorColumn;
    whole.cursor_row = CursorRow;
    whole.highest_row = HighestRow;
    whole.saved_column = SavedColumn;
    whole.saved_row = SavedRow;
    whole.parser_state = ParserState;
    whole.param_text = ParamText;
    whole.attribute = CurrentAttribute;
}

void PutBack(const WholeDocument& whole)
{
    std::memcpy(TextMemory, whole.text_memory.data(), TextMemorySize);
    CanvasWritten = whole.written;
    SetCursor(whole.cursor_column, whole.cursor_row);
    HighestRow = whole.highest_row;
    SavedColumn = whole.saved_column;
    SavedRow = whole.saved_row;
    ParserState = whole.parser_state;
    ParamText = whole.param_text;
    CurrentAttribute = whole.attribute;
    TouchVideo();
}

// The frame the display shows now: a still page may have waited for its key through many frames that
// the program did not wait for one by one.
uint64_t FrameNow() { return std::max(FrameNumber(), FrameAt(NowUs())); }

// One run of the replay at one speed: what has arrived and where the view is.
struct Run {
    TextInput input;
    bool open = false;
    DocumentReading reading;  // of the text, as far as it has arrived
    uint64_t cells_shown = 0;
    uint64_t start_frame = 0;
    int32_t position = 0;
    int row = 1;  // the cursor's row, or the row of the last cell shown
};

// Starts the document again: the canvas blank, the interpreter as the view started it.
bool Begin(Run& run, const ReplayedPiece& piece, const WholeDocument& whole)
{
    run.position = 0;
    run.row = 1;
    run.cells_shown = 0;
    if (piece.cells) {
        // What the view wrote as well as what the replay has written so far.
        CanvasWritten |= whole.written;
        ClearWrittenCanvas(std::size_t{ScreenRows} * CanvasRowCells * 2);
        HighestRow = 0;
        TouchVideo();
    } else {
        if (run.open) Check(TextClose(run.input));
        run.open = false;
        // A file gone since it was viewed has nothing to replay; the view goes on.
        if (TextOpen(run.input, piece.name) != dos_error::None) return false;
        run.open = true;
        run.reading = StartReading(run.input);
        PrepareCanvas();
        TextColor(7);
        TextBackground(0);
        HighestRow = 0;
        SetCursor(1, 1);
        ParserState = 0;
        ParamText.Clear();
        SavedColumn = SavedRow = 0;
        TouchVideo();
    }
    run.start_frame = FrameNow();
    return true;
}

// Brings the canvas to the first `due` bytes; true when the document is all there.
bool Deliver(Run& run, const ReplayedPiece& piece, const WholeDocument& whole, uint64_t due)
{
    if (piece.cells) {
        const auto columns = static_cast<uint64_t>(std::max(piece.columns, 1));
        const uint64_t total = static_cast<uint64_t>(whole.highest_row) * columns;
        const uint64_t until = std::min(total, due / 2);
        for (; run.cells_shown < until; ++run.cells_shown) {
            const uint64_t row = run.cells_shown / columns, column = run.cells_shown % columns;
            run.row = static_cast<int>(row) + 1;
            if (column >= CanvasColumns) continue;
            const std::size_t at = static_cast<std::size_t>(row * CanvasRowCells + column) * 2;
            if (at + 2 > TextMemorySize) continue;
            std::memcpy(TextMemory + at, whole.text_memory.data() + at, 2);
            MarkCanvasWritten(at, at + 2);
            HighestRow = static_cast<uint16_t>(run.row);
        }
        TouchVideo();
        return run.cells_shown >= total;
    }
    // The bytes arrived go through the view's own reading; nothing more to come is the end too,
    // whether or not its moment has come.
    const bool ended = ReadDocument(run.reading, run.input, due);
    run.row = CursorRow;
    return ended;
}

}  // namespace

uint64_t ArrivedBytes(uint32_t bits_per_second, uint64_t frames)
{
    return frames * bits_per_second * 1000 / (10 * FrameRateMilliHz);
}

void ResetReplaySpeed() { speed_index = -1; }

ReplayEnd ReplayDocument(const ReplayedPiece& piece, int32_t pan_dot)
{
    WholeDocument whole;
    Keep(whole);
    const std::string caption_before = DisplayCaption();
    const int lines = std::max(piece.row_scan_lines, 1);
    const int rows_shown = std::max(piece.shown_scan_lines / lines, 1);
    const int32_t limit = std::max<int32_t>(whole.highest_row * lines - piece.shown_scan_lines, 0);

    Run run;
    ReplayEnd end;
    bool begin = true;
    for (;;) {
        if (begin) {
            begin = false;
            speed_index = (speed_index + 1) % ReplaySpeedCount;
            std::string caption = std::string("replay at ") + SpeedNames[speed_index] + " bit/s";
            if (!caption_before.empty()) caption += "; " + caption_before;
            if (!Begin(run, piece, whole)) break;
            SetDisplayCaption(caption.c_str());
        }
        // What has arrived by the start of the frame about to be shown.
        const uint64_t due = ArrivedBytes(ReplaySpeeds[speed_index], FrameNow() + 1 - run.start_frame);
        const bool all_there = Deliver(run, piece, whole, due);
        // The cursor's row stays on the screen: an animation drawn over and over at the top stays in sight.
        const int top = run.position / lines + 1;
        if (run.row < top) run.position = (run.row - 1) * lines;
        if (run.row > top + rows_shown - 1) run.position = (run.row - rows_shown) * lines;
        run.position = std::clamp(run.position, 0, limit);
        ShowCanvasAt(static_cast<uint16_t>(run.position), static_cast<uint16_t>(pan_dot));
        if (all_there) break;
        if (!KeyPressed()) continue;
        const uint8_t key = ReadKey();
        if (key == 0) {
            ReadKey();  // an extended key is no command here
        } else if (key == command::Esc || key == command::Space || key == command::Enter) {
            end.key = key;
            break;
        } else if (key == 'b' || key == 'B') {
            begin = true;
        }
    }
    if (run.open) Check(TextClose(run.input));
    PutBack(whole);
    SetDisplayCaption(caption_before.c_str());
    end.scroll_position = run.position;
    return end;
}
