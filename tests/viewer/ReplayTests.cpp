#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/KeyCodes.h"
#include "platform/Keyboard.h"
#include "platform/TextScreen.h"
#include "platform/VgaReader.h"
#include "platform/Video.h"
#include "platform/headless/Headless.h"
#include "tests/ScriptedSession.h"
#include "tests/TempDir.h"
#include "viewer/AnsiInterpreter.h"
#include "viewer/Replay.h"
#include "viewer/ScrollViewer.h"

#define ESC "\x1b"

namespace {

const BiosKey Esc = KeyForChar(27);
const BiosKey Enter = KeyForChar(13);
const BiosKey Space = KeyForChar(' ');
const BiosKey B = KeyForChar('b');
const BiosKey Down = ExtendedKey(scan::Down);

// A 40-row page that the reading rules have work in: colours, an empty line, a form feed, a run of
// more than 255 bytes, an LF alone, and at the end a cursor command back up the screen.
std::string Page()
{
    std::string page = ESC "[1;33mHello world\r\n\r\n" ESC "[44mblue\x0c line\r\n";
    page += std::string(300, '#') + "\r\n";
    page += "down\nright\r\n";
    for (int r = 1; r <= 50; ++r) page += ESC "[3" + std::to_string(r % 8) + "mrow " + std::to_string(r) + "\r\n";
    page += ESC "[5;10Hhome";
    return page;
}

struct Machine {
    std::vector<uint8_t> text;
    uint16_t column, row, highest;
    uint8_t parser, attribute;
};
Machine Look()
{
    return {
        {TextMemory, TextMemory + TextMemorySize}, CursorColumn, CursorRow, HighestRow, ParserState, CurrentAttribute};
}

class ReplayTest : public ScriptedSessionTest {
protected:
    void SetUp() override { Fresh(); }
    static void Fresh()
    {
        headless::Install();
        InitAnsiInterpreter();
    }

    // Views `document` with the keys at their frames, calling `look` at the start of every frame.
    static void View(const std::string& document, const std::vector<std::pair<uint64_t, BiosKey>>& keys,
                     const std::function<void(uint64_t)>& look, const std::string& name = "doc.ans")
    {
        TempDir::Write(name, document);
        for (const auto& [frame, key] : keys) headless::KeyAtFrame(frame, key);
        headless::OnFrame([&](uint64_t frame) {
            if (frame > 200000) throw std::runtime_error("the viewer did not leave");
            look(frame);
        });
        ViewFile(name);
        headless::OnFrame(nullptr);
    }

    // The canvas the ordinary view draws of `document`, at its first frame, on a machine of its own.
    static std::vector<uint8_t> Drawn(const std::string& document, const std::string& name = "doc.ans")
    {
        Fresh();
        std::vector<uint8_t> canvas;
        // A page of the screen's height waits for a key of its own after the one typed while it rendered.
        headless::QueueKey(Esc);
        View(
            document, {{0, Esc}},
            [&](uint64_t) {
                if (canvas.empty()) canvas.assign(TextMemory, TextMemory + TextMemorySize);
            },
            name);
        headless::TakeRestOfScript();
        Fresh();
        return canvas;
    }

    TempDir dir_;
};

// Each b starts again at the next speed; after N frames the canvas is what the first N x speed / 10 /
// 70.086 bytes draw in the ordinary view, and the speed is said beside the picture.
TEST_F(ReplayTest, AfterNFramesTheCanvasHoldsWhatTheBytesArrivedByThenDraw)
{
    struct Case {
        int presses;  // b at frames 1 to presses: the last one sets the speed
        uint64_t frames;
        std::size_t bytes;
        const char* caption;
    };
    const Case cases[] = {
        {1, 1, 3, "replay at 2400 bit/s"},      {1, 30, 102, "replay at 2400 bit/s"},
        {1, 200, 684, "replay at 2400 bit/s"},  {2, 7, 95, "replay at 9600 bit/s"},
        {2, 40, 547, "replay at 9600 bit/s"},   {3, 3, 61, "replay at 14,400 bit/s"},
        {3, 25, 513, "replay at 14,400 bit/s"}, {4, 2, 82, "replay at 28,800 bit/s"},
        {4, 17, 698, "replay at 28,800 bit/s"}, {5, 1, 82, "replay at 57,600 bit/s"},
        {5, 11, 904, "replay at 57,600 bit/s"}, {6, 30, 102, "replay at 2400 bit/s"},
    };
    const std::string page = Page();
    ASSERT_GT(page.size(), 904u);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.presses) + " presses, " + std::to_string(c.frames) + " frames");
        EXPECT_EQ(ArrivedBytes(ReplaySpeeds[(c.presses - 1) % ReplaySpeedCount], c.frames), c.bytes);
        const std::vector<uint8_t> expected = Drawn(page.substr(0, c.bytes));
        std::vector<std::pair<uint64_t, BiosKey>> keys;
        for (int p = 1; p <= c.presses; ++p) keys.emplace_back(p, B);
        const uint64_t at = static_cast<uint64_t>(c.presses) + c.frames;
        keys.emplace_back(at, Esc);
        std::vector<uint8_t> seen;
        std::string caption;
        View(page, keys, [&](uint64_t frame) {
            if (frame != at) return;
            seen.assign(TextMemory, TextMemory + TextMemorySize);
            caption = headless::Caption();
        });
        ASSERT_EQ(seen.size(), expected.size());
        EXPECT_TRUE(seen == expected);
        EXPECT_EQ(caption, c.caption);
        EXPECT_EQ(headless::Caption(), "");
    }
}

// BinaryText and XBin arrive cell by cell in file order, two bytes a cell (an XBin's header is there from
// the start): after N frames the canvas is what the ordinary view shows of a file holding only the cells
// arrived by then (an odd last byte is no cell yet; the cells of an XBin that ends early are blank).
TEST_F(ReplayTest, BinaryTextAndXBinArriveCellByCellInFileOrder)
{
    std::string cells;
    for (int i = 0; i < 40 * 80; ++i)
        cells += std::string{static_cast<char>('A' + i % 26), static_cast<char>(1 + i % 127)};
    // XBin: 80 x 40, 16-line cells, no palette, no face, not compressed.
    const std::string xbin_header = std::string("XBIN\x1a", 5) + std::string("\x50\x00\x28\x00\x10\x00", 6);
    struct Case {
        const char* name;
        std::string header;
    };
    const Case cases[] = {{"piece.bin", ""}, {"piece.xb", xbin_header}};
    for (const Case& c : cases) {
        for (const uint64_t frames : {uint64_t{1}, uint64_t{11}, uint64_t{50}}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(frames) + " frames");
            const std::size_t bytes = ArrivedBytes(57600, frames);
            const std::size_t arrived = c.header.empty() ? bytes : bytes / 2 * 2;
            const std::vector<uint8_t> expected = Drawn(c.header + cells.substr(0, arrived), c.name);
            std::vector<uint8_t> seen;
            std::vector<std::pair<uint64_t, BiosKey>> keys;
            for (uint64_t p = 1; p <= 5; ++p) keys.emplace_back(p, B);
            keys.emplace_back(5 + frames, Esc);
            View(
                c.header + cells, keys,
                [&](uint64_t frame) {
                    if (frame == 5 + frames) seen.assign(TextMemory, TextMemory + TextMemorySize);
                },
                c.name);
            EXPECT_TRUE(seen == expected);
        }
    }
}

// A replay ended early puts the whole piece back, rows far below the screen included: the next document's
// preparation clears those too, as after the ordinary view.
TEST_F(ReplayTest, AfterAReplayTheNextPreparationClearsTheWholePiece)
{
    std::string cells;
    for (int i = 0; i < 80 * 240; ++i) cells += std::string{static_cast<char>('A' + i % 26), '\x1e'};
    View(
        cells, {{1, B}, {20, Esc}, {40, Esc}}, [](uint64_t) {}, "tall.bin");
    ASSERT_EQ(HighestRow, 240);
    PrepareCanvas();
    EXPECT_EQ(std::count(TextMemory, TextMemory + TextMemorySize, 0), static_cast<long>(TextMemorySize));
}

// The view keeps the cursor's row on the screen: down with the rows as they come, back up to the top when
// the cursor goes there; the last frame of the replay is the page the ordinary view draws, and the glide
// goes on from where the replay left the view.
TEST_F(ReplayTest, TheViewFollowsTheCursorsRowAndTheGlideGoesOnAfterTheEnd)
{
    // A record naming "IBM VGA50": 8-line letters, 50 rows on the screen.
    std::string vga50(128, ' ');
    vga50.replace(0, 7, "SAUCE00");
    vga50[94] = 1;
    vga50[95] = 1;
    vga50.replace(96, 10, std::string(10, '\0'));  // TInfo1-4, Comments, Flags: 80 columns, no flags
    std::string font_name = "IBM VGA50";
    font_name.resize(22, '\0');
    vga50.replace(106, 22, font_name);
    struct Case {
        const char* name;
        std::string trailer;
        int rows, rows_shown;
    };
    const Case cases[] = {{"IBM VGA", "", 60, 25}, {"IBM VGA50", "\x1a" + vga50, 80, 50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        std::string page;
        for (int r = 1; r <= c.rows; ++r) page += "row " + std::to_string(r) + "\r\n";
        page += ESC "[H"
                    "top" +
                c.trailer;
        const std::vector<uint8_t> whole = Drawn(page);
        struct Seen {
            uint64_t frame;
            uint16_t cursor_row;
            uint32_t top_row;
            int32_t position;
        };
        std::vector<Seen> seen;
        uint64_t ended_at = 0;
        std::vector<uint8_t> last_replayed;
        // At 2400 bit/s a row of the page comes in two or three frames, the whole of it in under 200.
        View(page, {{1, B}, {400, Down}, {410, Esc}}, [&](uint64_t frame) {
            if (frame < 2) return;
            const bool replaying = !headless::Caption().empty();
            if (replaying) last_replayed.assign(TextMemory, TextMemory + TextMemorySize);
            if (!replaying && ended_at == 0) ended_at = frame;
            seen.push_back(
                {frame, CursorRow, StartCell(Vga) / static_cast<uint32_t>(RowCells(Vga)) + 1, ScrollPosition});
        });
        ASSERT_GT(ended_at, 100u);
        ASSERT_LT(ended_at, 400u);
        EXPECT_TRUE(last_replayed == whole);
        const auto bottom_top_row = static_cast<uint32_t>(c.rows - c.rows_shown + 1);
        bool reached_the_bottom = false;
        for (const Seen& s : seen) {
            if (s.frame >= ended_at) break;
            SCOPED_TRACE("frame " + std::to_string(s.frame));
            // The last line end takes the cursor below the page: the view stops at the page's end.
            if (s.cursor_row <= c.rows) {
                EXPECT_GE(s.cursor_row, s.top_row);
                EXPECT_LT(s.cursor_row, s.top_row + c.rows_shown);
            }
            EXPECT_LE(s.top_row, bottom_top_row);
            if (s.top_row == bottom_top_row) reached_the_bottom = true;
        }
        EXPECT_TRUE(reached_the_bottom);
        // The home came last: the view is at the top when the replay ends, and Down glides on from there.
        EXPECT_EQ(seen[ended_at - 2].top_row, 1u);
        EXPECT_EQ(seen[ended_at - 2].position, 0);
        // A push of 3 from rest carries the view 18 scan lines when friction's count is at 0, 15 or 12
        // when it is part way.
        EXPECT_GE(seen.back().position, 12);
        EXPECT_LE(seen.back().position, 18);
    }
}

// Space and Enter end the replay with the whole canvas at once and hold the view still; Esc leaves the
// viewer, which leaves everything as a view without a replay does. For a 160-column piece whose font the
// program has no face for (the caption says both), and for BinaryText, whose cells come in file order.
TEST_F(ReplayTest, SpaceEnterAndEscEndItAndTheViewerLeavesAsEver)
{
    std::string font_name = "Amiga MicroKnight";
    font_name.resize(22, '\0');
    std::string record(128, ' ');
    record.replace(0, 7, "SAUCE00");
    record[94] = 1;
    record[95] = 1;
    record.replace(96, 10, std::string(10, '\0'));
    record[96] = static_cast<char>(160);  // TInfo1: the width
    record.replace(106, 22, font_name);
    const std::string text_piece = Page() + "\x1a" + record;
    record[94] = 5;
    record[95] = 40;
    std::string cells;
    for (int i = 0; i < 40 * 80; ++i) cells += std::string{static_cast<char>('A' + i % 26), static_cast<char>(i % 128)};
    const std::string binary_piece = cells + record;
    const std::string caption = "no face for the font \"Amiga MicroKnight\": shown in IBM VGA";

    struct Case {
        const char* name;
        const std::string& piece;
        BiosKey key;
        bool leaves;
    };
    const Case cases[] = {
        {"Space", text_piece, Space, false},
        {"Enter", text_piece, Enter, false},
        {"Esc", text_piece, Esc, true},
        {"Space on BinaryText", binary_piece, Space, false},
        {"Esc on BinaryText", binary_piece, Esc, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a replay: the canvas of the first frame, and what the viewer leaves behind.
        Fresh();
        std::vector<uint8_t> whole;
        View(c.piece, {{8, Esc}}, [&](uint64_t frame) {
            if (frame == 1) whole.assign(TextMemory, TextMemory + TextMemorySize);
        });
        const Machine left = Look();
        const std::string registers = headless::DumpDisplayRegisters();

        Fresh();
        std::vector<uint8_t> partway, after;
        std::string caption_during, caption_after;
        int32_t position_after = -1;
        std::vector<std::pair<uint64_t, BiosKey>> keys = {{1, B}, {6, c.key}};
        if (!c.leaves) keys.emplace_back(9, Esc);
        View(c.piece, keys, [&](uint64_t frame) {
            if (frame == 6) {
                partway.assign(TextMemory, TextMemory + TextMemorySize);
                caption_during = headless::Caption();
            }
            if (frame == 7) {
                after.assign(TextMemory, TextMemory + TextMemorySize);
                caption_after = headless::Caption();
                position_after = ScrollPosition;
            }
        });
        EXPECT_FALSE(partway == whole) << "five frames at 2400 bit/s are not the whole piece";
        EXPECT_EQ(caption_during, "replay at 2400 bit/s; " + caption);
        // After Esc the viewer has left (a viewer that glides on ends the test at its frame guard).
        if (!c.leaves) {
            EXPECT_TRUE(after == whole);
            EXPECT_EQ(caption_after, caption);
            EXPECT_EQ(position_after, 0);
        }
        const Machine now = Look();
        EXPECT_TRUE(now.text == left.text);
        EXPECT_EQ(now.column, left.column);
        EXPECT_EQ(now.row, left.row);
        EXPECT_EQ(now.highest, left.highest);
        EXPECT_EQ(now.parser, left.parser);
        EXPECT_EQ(now.attribute, left.attribute);
        EXPECT_EQ(headless::DumpDisplayRegisters(), registers);
        EXPECT_EQ(CharacterHeight(Vga), 16);
        EXPECT_EQ(headless::Caption(), "");
    }
}

// A page of the screen's height is still, and b replays it there too: an animation drawn over itself
// from the top shows its frames as they come; Space shows its last at once, Esc leaves.
TEST_F(ReplayTest, APageOfTheScreensHeightReplaysItsFramesOneOverTheOther)
{
    std::string animation;
    for (int k = 1; k <= 3; ++k) {
        animation += ESC "[H";
        for (int r = 1; r <= 10; ++r) animation += "frame " + std::to_string(k) + " row " + std::to_string(r) + "\r\n";
    }
    const std::vector<uint8_t> partway = Drawn(animation.substr(0, ArrivedBytes(2400, 70)));
    for (const BiosKey key : {Space, Esc}) {
        SCOPED_TRACE(key.character == ' ' ? "Space" : "Esc");
        Fresh();
        // The still page waits for b through two seconds of frames; the line starts when b comes.
        headless::KeyAtTimeUs(2'000'000, B);
        const uint64_t b_frame = FrameAt(2'000'000);
        headless::KeyAtFrame(b_frame + 70, key);
        if (key.character == ' ') headless::KeyAtTimeUs(20'000'000, Esc);
        std::vector<uint8_t> at_70;
        std::string row_1, row_7, row_10_on_leaving;
        View(animation, {}, [&](uint64_t frame) {
            if (frame == b_frame + 70) {
                at_70.assign(TextMemory, TextMemory + TextMemorySize);
                row_1 = headless::CellText(1, 1, 16);
                row_7 = headless::CellText(1, 7, 16);
            }
            // The frame of leaving, before the screen is cleared.
            if (frame > b_frame + 70) row_10_on_leaving = headless::CellText(1, 10, 16);
        });
        EXPECT_TRUE(at_70 == partway);
        EXPECT_EQ(row_1, "frame 2 row 1   ");
        EXPECT_EQ(row_7, "frame 1 row 7   ");
        // Space: the animation's last frame whole; Esc: no frame after the replay's but the leaving one.
        if (key.character == ' ') {
            EXPECT_EQ(row_10_on_leaving, "frame 3 row 10  ");
        }
    }
}

}  // namespace
