// Sequences the interpreter has seen before are applied from what it remembers of them: fed whole, a
// document whose sequences come back in other states must draw what it draws one byte at a time,
// where nothing is remembered.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/TextScreen.h"
#include "platform/Video.h"
#include "platform/headless/Headless.h"
#include "viewer/AnsiInterpreter.h"
#include "viewer/SequenceMemo.h"

#define ESC "\x1b"

namespace {

struct Outcome {
    std::vector<uint8_t> canvas;
    uint16_t column, row, highest, saved_column, saved_row;
    uint8_t attribute, parser_state;
    std::string params;
};

Outcome Taken()
{
    return {std::vector<uint8_t>(TextMemory, TextMemory + TextMemorySize),
            CursorColumn,
            CursorRow,
            HighestRow,
            SavedColumn,
            SavedRow,
            CurrentAttribute,
            ParserState,
            ParamText.Str()};
}

// A document as the viewer starts one, on a canvas of `columns` in `dialect`, with what the
// interpreter remembers from earlier documents left as it is.
void StartDocument(uint16_t columns = ScreenColumns, Dialect dialect = Dialect::Ansi)
{
    SetCanvasColumns(columns, columns);
    SetDialect(dialect);
    ClearCanvas();
    CurrentAttribute = 0x07;
    HighestRow = 0;
    SetCursor(1, 1);
}

void FeedBytes(const std::string& input)
{
    for (char c : input) FeedByte(static_cast<uint8_t>(c));
}

void FeedWhole(const std::string& input) { FeedString(input); }

// Pieces that cut sequences at every kind of place and leave some with too few bytes after them to be
// looked up.
void FeedPieces(const std::string& input)
{
    static constexpr std::size_t sizes[] = {9, 3, 17, 1, 8, 30, 2, 12};
    for (std::size_t at = 0, i = 0; at < input.size(); at += sizes[i++ % std::size(sizes)])
        FeedString(std::string_view(input).substr(at, sizes[i % std::size(sizes)]));
}

// One document read by `feed` from a fresh interpreter, with nothing remembered.
Outcome Read(const std::string& input, void (*feed)(const std::string&))
{
    InitAnsiInterpreter();
    StartDocument();
    feed(input);
    return Taken();
}

void ExpectSame(const Outcome& expected, const Outcome& outcome)
{
    EXPECT_TRUE(expected.canvas == outcome.canvas);
    EXPECT_EQ(expected.column, outcome.column);
    EXPECT_EQ(expected.row, outcome.row);
    EXPECT_EQ(expected.highest, outcome.highest);
    EXPECT_EQ(expected.saved_column, outcome.saved_column);
    EXPECT_EQ(expected.saved_row, outcome.saved_row);
    EXPECT_EQ(expected.attribute, outcome.attribute);
    EXPECT_EQ(expected.parser_state, outcome.parser_state);
    EXPECT_EQ(expected.params, outcome.params);
}

// Each set of sequences comes back after a change of attribute or place, so that the later ones meet
// what was learnt of the earlier ones.
TEST(SequenceMemo, ASequenceSeenBeforeDoesWhatItDoesByteByByte)
{
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"renditions over another attribute", ESC "[1;31mA" ESC "[0;44mB" ESC "[1;31mC" ESC "[5;47mD" ESC "[1;31mE"},
        {"renditions whose later codes undo earlier ones",
         ESC "[31;32mA" ESC "[1;0mB" ESC "[44;40;1mC" ESC "[33;1;37mD" ESC "[0;5;44mE"},
        {"the same parameters before another final",
         ESC "[5;9H1" ESC "[5C2" ESC "[5D3" ESC "[5A4" ESC "[5B5" ESC "[5H6" ESC "[5f7" ESC "[5m8" ESC "[5z9"},
        {"the same sequence before other bytes", ESC "[2C1" ESC "[2C;" ESC "[2C5" ESC "[2C" ESC "[2C[2C"},
        {"parameters missing, empty or trailing",
         "ab" ESC "[;mA" ESC "[41mx" ESC "[mB" ESC "[1;mC" ESC "[;5HD" ESC "[7;HE" ESC "[;;HF" ESC "[0C" ESC "[0;0HG"},
        {"counts held at the ceiling, never wrapped",
         ESC "[99999C" ESC "[10H" ESC "[40000A" ESC "[65540B" ESC "[65539CA" ESC "[65540;9HB" ESC "[32768D"},
        {"six, seven, eight and nine parameter bytes",
         ESC "[02;003HA" ESC "[002;003HB" ESC "[0002;003HC" ESC "[00002;003HD" ESC "[1;31;44mE" ESC "[01;31;44mF" ESC
             "[0000007CG" ESC "[00000007CH" ESC "[1;2;3;4mI" ESC "[1;2;3;45mJ"},
        {"reverse video", ESC "[44;33mA" ESC "[7mB" ESC "[1;7mC" ESC "[7;1mD" ESC "[44;7mE" ESC "[5;7;32mF"},
        {"save and restore",
         ESC "[u" ESC "[5;10Hs" ESC "[s" ESC "[HX" ESC "[uY" ESC "[3;70H" ESC "[s" ESC "[2B" ESC "[u"},
        {"erases", "ab\r\ncd" ESC "[1;2H" ESC "[42m" ESC "[K" ESC "[2J" ESC "[3;4H" ESC "[0K"},
        {"finals that end a sequence without a command",
         "A" ESC "[5zB" ESC "[?7hC" ESC "[2?5CD" ESC "[31 AE" ESC "[1" ESC "[0mF" ESC "[3\x16G" ESC "[@H"},
    };
    for (const auto& [name, sequences] : cases) {
        SCOPED_TRACE(name);
        // Three rounds on rows of their own, the last with text after it so that every sequence has
        // bytes enough after it to be looked up whole.
        std::string input;
        for (int round = 0; round < 3; ++round) input += sequences + "\r\n" ESC "[" + std::to_string(round + 3) + "B";
        input += "the end of the document";
        headless::Install();
        const Outcome byte_by_byte = Read(input, FeedBytes);
        {
            SCOPED_TRACE("whole");
            ExpectSame(byte_by_byte, Read(input, FeedWhole));
        }
        SCOPED_TRACE("in pieces");
        ExpectSame(byte_by_byte, Read(input, FeedPieces));
    }
}

// Far more distinct sequences than are remembered at once, many alike in their first bytes, each met
// twice in another order: those that take another's place must never be taken for it.
TEST(SequenceMemo, SequencesThatReplaceEachOtherAreNeverTakenForEachOther)
{
    std::string input;
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 1; i <= 40; ++i)
            for (int j = 1; j <= 60; ++j) {
                const int row = pass == 0 ? i : j % 40 + 1, column = pass == 0 ? j : i + 20;
                input += ESC "[" + std::to_string(row) + ";" + std::to_string(column) + "H" ESC "[" +
                         std::to_string(30 + (i + j) % 8) + ";" + std::to_string(40 + i % 8) + "m" +
                         static_cast<char>('A' + (i * j) % 26);
            }
    input += ESC "[1;1H and the end of the document";
    headless::Install();
    const Outcome byte_by_byte = Read(input, FeedBytes);
    ExpectSame(byte_by_byte, Read(input, FeedWhole));
}

// A look-up finds a sequence by its parameters and final, whatever bytes follow it; and never finds
// another sequence, even one that lands where the learnt one lies (here put there by hand).
TEST(SequenceMemo, ALookUpFindsTheSameParametersAndFinalOnly)
{
    InitAnsiInterpreter();
    auto look = [](const std::string& bytes, sequence_memo::Slot& slot) {
        const auto length = bytes.find_first_not_of("0123456789;");
        return sequence_memo::Look(reinterpret_cast<const uint8_t*>(bytes.data()), length, slot);
    };
    for (const std::string learnt : {"12;5Hab" ESC, "1;2;34mZ", "H" ESC "[1;2;3", "0000012C"}) {
        SCOPED_TRACE(learnt);
        sequence_memo::Slot slot{};
        ASSERT_EQ(look(learnt, slot), nullptr);
        ASSERT_TRUE(sequence_memo::Fill(slot, reinterpret_cast<const uint8_t*>(learnt.data()),
                                        learnt.find_first_not_of("0123456789;")));
        const std::size_t final_at = learnt.find_first_not_of("0123456789;");
        const sequence_memo::Entry entry = *slot.entry;
        // The same sequence before other bytes.
        for (const char past : {'X', '5', ';', '\x1b'}) {
            std::string other = learnt;
            for (std::size_t i = final_at + 1; i < other.size(); ++i) other[i] = past;
            sequence_memo::Slot found{};
            EXPECT_EQ(look(other, found), &slot.entry->meaning) << other;
        }
        // Another in any byte through the final, or with a parameter byte more or less.
        std::vector<std::string> others;
        for (std::size_t i = 0; i <= final_at; ++i) {
            std::string other = learnt;
            other[i] = i == final_at ? (learnt[i] == 'D' ? 'C' : 'D') : (learnt[i] == '7' ? '8' : '7');
            others.push_back(other);
        }
        others.push_back(learnt.substr(1) + "x");
        if (final_at < sequence_memo::MostParameterBytes) others.push_back("9" + learnt.substr(0, 7));
        for (const std::string& other : others) {
            sequence_memo::Slot elsewhere{};
            look(other, elsewhere);
            const sequence_memo::Entry kept = *elsewhere.entry;
            *elsewhere.entry = entry;
            EXPECT_EQ(look(other, elsewhere), nullptr) << other;
            *elsewhere.entry = kept;
        }
    }
}

// What is remembered lasts from one document to the next: a sequence learnt on one width, in one
// dialect, means the same on another.
TEST(SequenceMemo, WhatIsRememberedHoldsForAnyWidthAndDialect)
{
    struct Document {
        uint16_t columns;
        Dialect dialect;
    };
    const Document documents[] = {{ScreenColumns, Dialect::Ansi},
                                  {132, Dialect::Ansi},
                                  {ScreenColumns, Dialect::PcBoard},
                                  {200, Dialect::Avatar},
                                  {ScreenColumns, Dialect::Ansi}};
    const std::string input = ESC "[1;120Ha" ESC "[95Cb" ESC "[2;150Hc" ESC "[1;31m@X1Fd" ESC "[3;100H\x16\x06"
                                  "e" ESC "[s" ESC "[130C" ESC "[uf" ESC "[1;31m and the end of the document";
    headless::Install();
    InitAnsiInterpreter();
    std::vector<Outcome> whole;
    for (const Document& document : documents) {
        StartDocument(document.columns, document.dialect);
        FeedString(input);
        whole.push_back(Taken());
    }
    InitAnsiInterpreter();
    for (std::size_t i = 0; i < std::size(documents); ++i) {
        SCOPED_TRACE("document " + std::to_string(i));
        StartDocument(documents[i].columns, documents[i].dialect);
        FeedBytes(input);
        ExpectSame(whole[i], Taken());
    }
    SetCanvasColumns(ScreenColumns, ScreenColumns);
    SetDialect(Dialect::Ansi);
}

}  // namespace
