/*
 * Checks the list of file types a user picks from: the spacing of the names, the pair of type
 * bytes behind each position, the cursor moves, the drawn list and the loop that ends on Enter.
 * The fixture fills the catalogue before each test, so the tests can ask for names and bytes
 * straight away. Drawing is checked by reading the text screen back cell by cell through the
 * headless platform. Keys are queued before SelectFileType is called, because it returns only on
 * Enter. Positions count from 1, and 65 is the last.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "platform/KeyCodes.h"
#include "platform/RunTime.h"
#include "platform/TextScreen.h"
#include "platform/VgaReader.h"
#include "platform/Video.h"
#include "platform/headless/Headless.h"
#include "sauce/TypeCatalogue.h"
#include "screen/ScreenImages.h"
#include "tests/ScriptedSession.h"

namespace {

class TypeCatalogueTest : public ScriptedSessionTest {
protected:
    void SetUp() override
    {
        ScriptedSessionTest::SetUp();
        FillTypeCatalogue();
    }

    // Every cell of the screen "#" in yellow on red, so a cell the list did not touch shows.
    static void FillScreen()
    {
        for (int i = 0; i < ScreenColumns * ScreenRows; ++i) {
            // Even offsets hold characters and odd ones attributes. 0x4E is neither 0x0F nor 0x07,
            // the two attributes the list draws with, so a leftover cell cannot pass for a drawn
            // one.
            TextMemory[i * 2] = '#';
            TextMemory[i * 2 + 1] = 0x4E;
        }
    }

    // The default of 33 is the width of the list; column 34 already belongs to the picture.
    static std::string Row(int row, int columns = 33) { return headless::CellText(1, row, columns); }
    // The text must not be longer than columns: the subtraction is unsigned and would wrap round
    // to a huge count.
    static std::string Padded(const std::string& text, int columns = 33)
    {
        return text + std::string(static_cast<std::size_t>(columns) - text.size(), ' ');
    }
};

TEST_F(TypeCatalogueTest, NamesFollowTheirSpacingAndFitTheSlots)
{
    struct Row {
        int16_t position;
        const char* text;
    };
    // Three of these names fill all 30 characters: "Sound     - " takes 12, which leaves 18 for
    // "16Bit_Sample_Stere".
    const Row rows[] = {
        {1, "NONE - Undefined"},
        {3, "Character - ANSi"},
        {4, "Character - ANSiMation"},
        {12, "Graphics  - DeluxePaint_LBM/IF"},
        {19, "Graphics  - Wordperfect_Bitmap"},
        {21, "Graphics  - JPeG"},
        {47, "Sound     - 16Bit_Sample_Stere"},
        {54, "XBIN      - XBIN"},
        {55, "Archive   - PKZIP"},
        {56, "Archive    - ARJ"},
        {65, "Executable - Executable"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.position);
        EXPECT_EQ(TypeName(row.position).Str(), row.text);
    }
    for (int16_t position = 1; position <= TypeCount; ++position) {
        SCOPED_TRACE(position);
        const std::string text = TypeName(position).Str();
        // Columns count from 1. The hyphen stands in column 11 for "Archive   - PKZIP" at 55 but
        // in column 12 for "Archive    - ARJ" at 56, so the limit is a position and not a
        // category.
        const std::size_t hyphen_column = position == 1 ? 6 : position >= 56 ? 12 : 11;
        // Must stop the test on failure, since the last two checks index up to hyphen_column + 1.
        ASSERT_GE(text.size(), hyphen_column + 2);
        EXPECT_LE(text.size(), 30u);
        // The category word, only spaces up to the hyphen, then exactly one space before the name.
        EXPECT_EQ(text.find('-') + 1, hyphen_column);
        EXPECT_EQ(text.find_first_not_of(' ', text.find(' ')) + 1, hyphen_column);
        // The column counts from 1 and the index from 0, so this index is the character just after
        // the hyphen.
        EXPECT_EQ(text[hyphen_column], ' ');
        EXPECT_NE(text[hyphen_column + 1], ' ');
    }
}

// DataType comes from the category word, FileType counts the category's entries from 0 in list order.
TEST_F(TypeCatalogueTest, EachPositionStandsForItsCategoryAndIndex)
{
    const std::map<std::string, uint8_t> data_types = {
        {"NONE", 0}, {"Character", 1}, {"Graphics", 2}, {"Vector", 3}, {"Sound", 4},
        {"BIN", 5},  {"XBIN", 6},      {"Archive", 7},  {"Executable", 8},
    };
    std::string category;
    int index = 0;
    for (int16_t position = 1; position <= TypeCount; ++position) {
        SCOPED_TRACE(position);
        const std::string text = TypeName(position).Str();
        const std::string word = text.substr(0, text.find(' '));
        // Restarts at 0 whenever the word changes, which relies on the entries of a category
        // standing together. The empty starting category makes position 1 begin at 0 too.
        index = word == category ? index + 1 : 0;
        category = word;
        // Stops here on an unknown word, because at() below would throw without naming it.
        ASSERT_EQ(data_types.count(word), 1u) << word;
        EXPECT_EQ(TypeOfPosition(position), (FileTypeBytes{data_types.at(word), static_cast<uint8_t>(index)}));
    }
    // Two fixed pairs that do not depend on reading the names: Archive starts at 55, so position
    // 64 is its index 9.
    EXPECT_EQ(TypeOfPosition(52), (FileTypeBytes{4, 24}));
    EXPECT_EQ(TypeOfPosition(64), (FileTypeBytes{7, 9}));
}

TEST_F(TypeCatalogueTest, PositionsOutsideTheTableAreARangeError)
{
    // 0 and 66 lie just outside the two ends of the table. The headless platform reports the end
    // of the program as an exception, so the test can go on after each error.
    for (const int16_t position : {int16_t{0}, int16_t{66}, int16_t{-1}}) {
        SCOPED_TRACE(position);
        try {
            TypeOfPosition(position);
            ADD_FAILURE() << "no run-time error";
        } catch (const headless::ProgramEnded& end) {
            EXPECT_EQ(end.exit_code, 201);
        }
        // Needs a try block of its own, as the throw above has already left the first one.
        try {
            TypeName(position);
            ADD_FAILURE() << "no run-time error";
        } catch (const headless::ProgramEnded& end) {
            EXPECT_EQ(end.exit_code, 201);
        }
    }
}

TEST_F(TypeCatalogueTest, CursorKeysAndTheirLettersMoveTheList)
{
    struct Row {
        int16_t from;
        uint8_t code;
        int16_t to;
    };
    // A page is 23 entries, held within 1 and 65: from 30 PgUp gives 7 and PgDn 53, while PgUp
    // from 24 stops at 1. The capitals H, P, I, Q, G and O act as Up, Down, PgUp, PgDn, Home and
    // End, because they have the same values as those scan codes; small letters do nothing.
    const Row rows[] = {
        {1, scan::Up, 1},     {1, scan::PgUp, 1},   {1, scan::Home, 1},   {1, scan::PgDn, 24},
        {1, scan::End, 65},   {1, scan::Down, 2},   {65, scan::Down, 65}, {65, scan::PgDn, 65},
        {65, scan::End, 65},  {65, scan::PgUp, 42}, {65, scan::Home, 1},  {65, scan::Up, 64},
        {24, scan::PgUp, 1},  {25, scan::PgUp, 2},  {41, scan::PgDn, 64}, {42, scan::PgDn, 65},
        {30, 'H', 29},        {30, 'P', 31},        {30, 'I', 7},         {30, 'Q', 53},
        {30, 'G', 1},         {30, 'O', 65},        {30, 27, 30},         {30, 13, 30},
        {30, 'h', 30},        {30, 'p', 30},        {30, scan::Left, 30}, {30, 'y', 30},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.from << " code " << int{row.code});
        int16_t position = row.from;
        MoveTypeCursor(position, row.code);
        EXPECT_EQ(position, row.to);
    }
}

TEST_F(TypeCatalogueTest, ListShowsTheCurrentEntryOnRowTwoAndFollowersBelow)
{
    struct Case {
        int16_t position;
        int16_t last_shown;
    };
    // Rows 2 to 24 hold 23 entries. From 42 the list ends at 64, from 43 it just reaches 65, and
    // from 65 there are no followers at all.
    for (const Case c : {Case{1, 23}, Case{42, 64}, Case{43, 65}, Case{65, 65}}) {
        SCOPED_TRACE(c.position);
        FillScreen();
        DrawTypeList(c.position);
        EXPECT_EQ(Row(1), Padded(""));
        EXPECT_EQ(Row(2), Padded(TypeName(c.position).Str()));
        for (int column = 1; column <= 33; ++column) {
            EXPECT_EQ(headless::CellAttribute(column, 1), 0x0F);
            EXPECT_EQ(headless::CellAttribute(column, 2), 0x0F);
        }
        int row = 3;
        // The row counter outlives this loop, so the next one checks the rest of the list for
        // blanks. Row 25 is blank in all four cases.
        for (int16_t entry = static_cast<int16_t>(c.position + 1); entry <= c.last_shown; ++entry, ++row) {
            EXPECT_EQ(Row(row), Padded(TypeName(entry).Str())) << "row " << row;
            EXPECT_EQ(headless::CellAttribute(1, row), 0x07) << "row " << row;
        }
        for (; row <= 25; ++row) EXPECT_EQ(Row(row), Padded("")) << "row " << row;
        // Column 34 onwards belongs to the picture.
        for (row = 1; row <= 25; ++row) {
            EXPECT_EQ(headless::CellChar(34, row), '#') << "row " << row;
            EXPECT_EQ(headless::CellAttribute(34, row), 0x4E) << "row " << row;
        }
    }
}

TEST_F(TypeCatalogueTest, SelectionStartsAtOneAndOnlyEnterLeaves)
{
    // Enter straight away picks the first type.
    headless::QueueKey(KeyForChar(13));
    EXPECT_EQ(SelectFileType(), 1);

    // Esc, arrows and letters move or stay; a key already waiting before the list is up is discarded.
    ASSERT_TRUE(BiosPushKey(ExtendedKey(scan::End)));
    // The moves go 2, 3, stay on Esc, 4 for the letter P, then back to 3. Had the End pushed
    // before the call not been discarded, the list would have ended at 64 instead.
    headless::QueueKey(ExtendedKey(scan::Down));
    headless::QueueKey(ExtendedKey(scan::Down));
    headless::QueueKey(KeyForChar(27));
    headless::QueueKey(KeyForChar('P'));
    headless::QueueKey(ExtendedKey(scan::Up));
    headless::QueueKey(KeyForChar(13));
    headless::QueueKey(KeyForChar('x'));
    EXPECT_EQ(SelectFileType(), 3);
    EXPECT_EQ(headless::TakeRestOfScript(), 1);  // the 'x' after Enter stays unread

    EXPECT_EQ(Row(2), Padded("Character - ANSi"));
    EXPECT_FALSE(CursorOf(Vga).shown);  // cursor hidden
    // Faded in again: the DAC holds the colours it had before the fade-out.
    uint8_t white[3];
    // Colour 15 is white, so its red part must be high again; a palette still faded out would
    // leave it low.
    ColourRgb(Vga, 15, white);
    EXPECT_GT(white[0], 200);
    // The picture beside the list is the stored one, from column 34.
    for (int row = 1; row <= 24; ++row)
        for (int column = 34; column <= 80; ++column) {
            // Both coordinates count from 1 and a cell takes two bytes, so column 34 of row 1 is
            // at offset 66.
            const std::size_t at = static_cast<std::size_t>((row - 1) * RowBytes + (column - 1) * 2);
            ASSERT_EQ(headless::CellChar(column, row), TypeSelectScreen.bytes[at]) << column << "," << row;
            ASSERT_EQ(headless::CellAttribute(column, row), TypeSelectScreen.bytes[at + 1]) << column << "," << row;
        }
}

TEST_F(TypeCatalogueTest, EscapeDoesNotLeaveTheList)
{
    headless::QueueKey(KeyForChar(27));
    headless::QueueKey(KeyForChar(27));
    // With Esc ignored, the loop asks for a third key, and the empty script answers with this
    // exception.
    EXPECT_THROW(SelectFileType(), headless::ScriptExhausted);
    EXPECT_EQ(Row(2), Padded("NONE - Undefined"));
}

}  // namespace
