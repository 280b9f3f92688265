// The reading of a text document against the plain rules, byte by byte: whatever the blocks of the
// file, the tokens fed together and the rows near the last one, the page and the interpreter's state
// come out the same.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/Backend.h"
#include "platform/Clock.h"
#include "platform/PString.h"
#include "platform/TextFile.h"
#include "platform/TextScreen.h"
#include "platform/Video.h"
#include "platform/headless/Headless.h"
#include "tests/TempDir.h"
#include "viewer/AnsiInterpreter.h"
#include "viewer/TextDocument.h"

#define ESC "\x1b"

namespace {

// The rules as they read: one byte looked at and taken at a time.
void RenderByteByByte(TextInput& input)
{
    constexpr int CtrlZ = 26, Cr = 13, Lf = 10, Ff = 12;
    const bool lf_ends_lines = TextHasUnixLineEnds(input);
    auto end_of_line = [&] {
        const int next = TextPeek(input);
        return next < 0 || next == Cr || next == CtrlZ || (lf_ends_lines && next == Lf);
    };
    auto end_of_file = [&] {
        const int next = TextPeek(input);
        return next < 0 || next == CtrlZ;
    };
    PString<255> token;
    while (!end_of_file() && HighestRow < LastRenderedRow) {
        token.Clear();
        for (;;) {
            const int taken = TextTake(input);
            const int byte = taken < 0 ? CtrlZ : taken;
            if (byte != Ff) token.Append(static_cast<char>(byte));
            if (end_of_line() || byte == ' ' || byte == 'm') break;
        }
        FeedString(token.View());
        if (end_of_line() && !end_of_file()) {
            TextSkipLine(input, lf_ends_lines);
            CursorRow = static_cast<uint16_t>(CursorRow + 1);
            CursorColumn = 1;
        }
    }
}

struct Outcome {
    std::vector<uint8_t> canvas;
    uint16_t column, row, highest;
    uint8_t attribute, parser_state;
    std::string params;
    bool operator==(const Outcome&) const = default;
};

// The document prepared as the viewer prepares one and read by `render`.
Outcome Read(const std::string& document, Dialect dialect, void (*render)(TextInput&))
{
    headless::Install();
    InitAnsiInterpreter();
    SetDialect(dialect);
    PrepareCanvas();
    CurrentAttribute = 0x07;
    HighestRow = 0;
    SetCursor(1, 1);
    TempDir::Write("doc.ans", document);
    TextInput input;
    EXPECT_EQ(TextOpen(input, "doc.ans"), dos_error::None);
    render(input);
    EXPECT_EQ(TextClose(input), dos_error::None);
    return {std::vector<uint8_t>(TextMemory, TextMemory + TextMemorySize),
            CursorColumn,
            CursorRow,
            HighestRow,
            CurrentAttribute,
            ParserState,
            std::string(ParamText.View())};
}

void ExpectSame(const Outcome& got, const Outcome& expected)
{
    EXPECT_EQ(got.highest, expected.highest);
    EXPECT_EQ(got.column, expected.column);
    EXPECT_EQ(got.row, expected.row);
    EXPECT_EQ(got.attribute, expected.attribute);
    EXPECT_EQ(got.parser_state, expected.parser_state);
    EXPECT_EQ(got.params, expected.params);
    if (got.canvas != expected.canvas) {
        std::size_t at = 0;
        while (got.canvas[at] == expected.canvas[at]) ++at;
        ADD_FAILURE() << "the canvas differs first at row " << at / RowBytes + 1 << ", column "
                      << at % RowBytes / 2 + 1;
    }
}

// `render`, by default the viewer's reading, reads the document as the rules do byte by byte.
void ExpectSameAsByteByByte(const std::string& document, Dialect dialect = Dialect::Ansi,
                            void (*render)(TextInput&) = RenderDocument)
{
    ExpectSame(Read(document, dialect, render), Read(document, dialect, RenderByteByByte));
}

// Text without line ends that wraps onto about a hundred rows from the top: `bytes` of it.
std::string Filler(std::size_t bytes)
{
    std::string text = ESC "[H";
    while (text.size() < bytes) text += "ab" ESC "[1;3" + std::to_string(text.size() % 8) + "mcd ";
    text.resize(bytes);
    return text;
}

// Every way a token, a line end or a form feed can lie across the end of a block of the file.
TEST(TextDocument, TokensAndLineEndsAcrossABlockEndReadAsByteByByte)
{
    TempDir dir;
    constexpr std::size_t Block = sizeof(TextInput::buffer);
    const std::string tails[] = {
        std::string(ESC "[1;44mHello world\r\nnext" ESC "[0m line\r\n"),
        std::string("\r\n\r\n" ESC "[5Cafter two empty lines\r\n"),
        "ab\fcd\f\fef ghi\r\n",
        std::string(300, 'x') + "\r\ny",
        "tail \x1a behind the end",
        ESC "[" + std::string(270, '1') + "mz\r\n",
        // Runs of 255 bytes and one more, ended by a space or a line end.
        std::string(254, 'p') + " q\r\n",
        std::string(255, 'p') + " q\r\n",
        std::string(255, 'p') + "\r\nq",
        std::string(256, 'p') + "\r\nq",
    };
    std::vector<std::size_t> starts = {100};  // and well inside a block
    for (std::size_t at = Block - 8; at <= Block + 2; ++at) starts.push_back(at);
    for (const std::string& tail : tails)
        for (const std::size_t at : starts) {
            SCOPED_TRACE("the tail " + std::to_string(&tail - tails) + " from byte " + std::to_string(at));
            ExpectSameAsByteByByte(Filler(at) + tail + Filler(100));
        }
}

// A made document of the bytes that decide something, in every dialect: line ends of both kinds,
// form feeds, long runs, cursor moves back to the top, and the rows climbing to the last one, where
// reading stops between two tokens that went to the interpreter together.
std::string MadeDocument(std::mt19937& random)
{
    static const char* const fragments[] = {"a",
                                            "bc",
                                            "def",
                                            " ",
                                            "m",
                                            "\r\n",
                                            "\r",
                                            "\n",
                                            "\f",
                                            "\t",
                                            "\b",
                                            "\a",
                                            ESC "[H",
                                            ESC "[2J",
                                            ESC "[5A",
                                            ESC "[9B",
                                            ESC "[70C",
                                            ESC "[3D",
                                            ESC "[1;31m",
                                            ESC "[0;44m",
                                            ESC "[s",
                                            ESC "[u",
                                            ESC "[K",
                                            ESC "[?7h",
                                            ESC "x",
                                            ESC,
                                            "[",
                                            "9;",
                                            "@X1F",
                                            "@X",
                                            "@",
                                            "\x16\x01\x1e",
                                            "\x16\x08\x05\x0a",
                                            "\x19\n\x0c",
                                            "\x19z\x50",
                                            "\x1a"};
    std::uniform_int_distribution<std::size_t> pick(0, std::size(fragments) - 1);
    std::uniform_int_distribution<int> percent(0, 99);
    std::string document;
    const std::size_t size = 2000 + random() % 30000;
    while (document.size() < size) {
        const char* fragment = fragments[pick(random)];
        // Ctrl-Z ends the document: seldom.
        if (fragment[0] == '\x1a' && percent(random) > 2) continue;
        document += fragment;
        if (percent(random) == 0) document += std::string(200 + random() % 200, 'y');
    }
    return document;
}

// `count` made documents from `seed`, in the three dialects in turn, read by `render`.
void ExpectMadeDocumentsReadAsByteByByte(std::mt19937::result_type seed, int count, void (*render)(TextInput&))
{
    TempDir dir;
    std::mt19937 random(seed);
    for (int n = 0; n < count; ++n) {
        const Dialect dialect = n % 3 == 0 ? Dialect::Ansi : n % 3 == 1 ? Dialect::PcBoard : Dialect::Avatar;
        SCOPED_TRACE("document " + std::to_string(n));
        ExpectSameAsByteByByte(MadeDocument(random), dialect, render);
    }
}

TEST(TextDocument, MadeDocumentsReadAsByteByByte) { ExpectMadeDocumentsReadAsByteByByte(26, 300, RenderDocument); }

// The viewer's reading stopped and resumed again and again, as the replay reads a document that
// arrives: steps of 1 to 600 bytes, so that the stops fall inside tokens, between a CR and its LF,
// among form feeds and across the ends of blocks.
std::mt19937 step_random(24);
void RenderInSteps(TextInput& input)
{
    std::uniform_int_distribution<uint64_t> step(1, 600);
    DocumentReading reading = StartReading(input);
    for (uint64_t until = step(step_random); !ReadDocument(reading, input, until); until += step(step_random)) {
        EXPECT_EQ(reading.taken, until);
    }
}

TEST(TextDocument, AReadingResumedAfterItsStopsReadsAsAWholeOne)
{
    ExpectMadeDocumentsReadAsByteByByte(5, 150, RenderInSteps);
}

// What a reading stopped after a byte count shows: the first bytes of the file, read as a file of
// their own (by the rules byte by byte) would show the same; ended is whether the file's end is in them.
uint64_t stop_after = 0;
bool stopped_reading_ended = false;
void RenderFirstBytes(TextInput& input)
{
    DocumentReading reading = StartReading(input);
    stopped_reading_ended = ReadDocument(reading, input, stop_after);
}

TEST(TextDocument, AReadingStoppedAfterAnyByteShowsWhatThoseBytesShow)
{
    TempDir dir;
    constexpr std::size_t Block = sizeof(TextInput::buffer);
    const std::string tail = std::string("ab\fcd\f m\r\n\r\n") + std::string(300, 'x') +
                             "\r\n" ESC "[1;44mHi\r\n\r" ESC "[5Cz " + std::string(260, 'y') + "\f\r\nend \x1a behind";
    const std::string document = Filler(Block - 20) + tail;
    const std::size_t ctrl_z = document.find('\x1a');
    for (std::size_t count = Block - 30; count <= document.size(); ++count) {
        SCOPED_TRACE("the first " + std::to_string(count) + " bytes");
        stop_after = count;
        const Outcome got = Read(document, Dialect::Ansi, RenderFirstBytes);
        EXPECT_EQ(stopped_reading_ended, count > ctrl_z);
        ExpectSame(got, Read(document.substr(0, count), Dialect::Ansi, RenderByteByByte));
    }
}

// Rows that climb to the last one in short tokens, from every start near it: reading stops at the
// same token boundary.
TEST(TextDocument, ReadingStopsAtTheSameTokenNearTheLastRow)
{
    TempDir dir;
    for (int start_row = 200; start_row <= 256; start_row += 4)
        for (const auto& [step, dialect] :
             {std::pair{"a b\n", Dialect::Ansi}, std::pair{"ab m\n", Dialect::Ansi}, std::pair{"x\b\n", Dialect::Ansi},
              std::pair{"\t\t\t\t\t\t\t\t\t\tz ", Dialect::Ansi}, std::pair{ESC "[s\n" ESC "[u ", Dialect::Ansi},
              std::pair{"@X1\n", Dialect::PcBoard},
              // Avatar's repeat: 64 line feeds from a token of four bytes.
              std::pair{"\x19\n\x40 ", Dialect::Avatar}}) {
            SCOPED_TRACE("from row " + std::to_string(start_row) + ", step " + step);
            std::string document;
            for (int row = 1; row < start_row; ++row) document += "\r\n";
            std::string steps;
            while (steps.size() < 4000) steps += step;
            // CRs behind, never reached, so that the lone LFs of the steps go to the interpreter.
            ExpectSameAsByteByByte(document + steps + std::string(3000, '\r'), dialect);
        }
}

// A request to end that comes while a run far longer than a block is read: every line before the run
// is on the page, nothing of the run.
TEST(TextDocument, AnEndRequestedInALongRunLeavesTheLinesBeforeIt)
{
    TempDir dir;
    headless::Install();
    InitAnsiInterpreter();
    PrepareCanvas();
    HighestRow = 0;
    SetCursor(1, 1);
    std::string lines;
    for (int row = 1; row <= 20; ++row) lines += "line " + std::to_string(row) + " of the text before the run\r\n";
    {
        std::ofstream out("huge.ans", std::ios::binary);
        out << lines << "run";
        out.seekp((off_t{4} << 30) - 1);
        out << 'x';
    }
    std::thread requester([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        RequestEnd(128 + 15);
    });
    int exit_code = -1;
    TextInput input;
    ASSERT_EQ(TextOpen(input, "huge.ans"), dos_error::None);
    try {
        RenderDocument(input);
    } catch (const headless::ProgramEnded& ended) {
        exit_code = ended.exit_code;
    }
    requester.join();
    TextClose(input);
    EXPECT_EQ(exit_code, 128 + 15);
    EXPECT_EQ(headless::CellText(1, 20, 7), "line 20");
    EXPECT_EQ(HighestRow, 20);
    EXPECT_EQ(CursorColumn, 1);
    EXPECT_EQ(CursorRow, 21);
}

}  // namespace
