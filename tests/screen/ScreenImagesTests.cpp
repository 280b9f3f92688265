// The stored pictures as the build compiled them: the cells that the program's screens rely on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "screen/ScreenImages.h"

namespace {

// Coordinates count from 1, with 160 bytes to a row and two to a cell: column 15 of row 21 is at
// 20 * 160 + 14 * 2 = 3228. Nothing is checked here, so a column of 81 would silently read the
// next row.
uint8_t Char(const ScreenImage& image, int column, int row)
{
    return image.bytes[(row - 1) * 160 + (column - 1) * 2];
}

// The attribute follows its character, so the same cell at column 15 of row 21 has it at 3229.
uint8_t Attr(const ScreenImage& image, int column, int row)
{
    return image.bytes[(row - 1) * 160 + (column - 1) * 2 + 1];
}

// Byte 0 and a space both show as an empty cell, and the pictures may use either.
bool Blank(uint8_t c) { return c == 0 || c == ' '; }

// One run of characters that share an attribute, starting at the given column. A line in several
// colours therefore needs several entries.
struct FixedText {
    const char* screen;
    const ScreenImage* image;
    int column;
    int row;
    const char* text;
    uint8_t attribute;
};

// Neighbouring runs have to join up: "<" in column 1, "enter" in 2 to 6, ">" in 7. The text is
// compared byte for byte, spelling and spaces included, so a change to the artwork's wording must
// be made here too.
const FixedText FixedTexts[] = {
    {"browser", &BrowserScreen, 15, 21, "Author [", 0x09},
    {"browser", &BrowserScreen, 15, 22, "Group  [", 0x09},
    {"browser", &BrowserScreen, 15, 23, "Title  [", 0x09},
    {"browser", &BrowserScreen, 15, 24, "Status [", 0x09},
    {"browser", &BrowserScreen, 43, 21, "]", 0x09},
    {"browser", &BrowserScreen, 43, 22, "]", 0x09},
    {"browser", &BrowserScreen, 58, 23, "]", 0x09},
    {"browser", &BrowserScreen, 61, 24, "]", 0x09},

    {"help", &HelpScreen, 1, 15, "<", 0x07},
    {"help", &HelpScreen, 2, 15, "enter", 0x09},
    {"help", &HelpScreen, 7, 15, ">", 0x07},
    {"help", &HelpScreen, 8, 15, " - edit/add sauce description", 0x03},
    {"help", &HelpScreen, 1, 16, "<", 0x07},
    {"help", &HelpScreen, 2, 16, "v", 0x09},
    {"help", &HelpScreen, 3, 16, ">", 0x07},
    {"help", &HelpScreen, 4, 16, "     - view file ( text &  ansi", 0x03},
    {"help", &HelpScreen, 23, 17, "support only )", 0x03},
    {"help", &HelpScreen, 1, 18, "<", 0x07},
    {"help", &HelpScreen, 2, 18, "e", 0x09},
    {"help", &HelpScreen, 3, 18, ">     - erase sauce (no confirnamtion)", 0x07},
    {"help", &HelpScreen, 1, 20, "<", 0x07},
    {"help", &HelpScreen, 2, 20, "d", 0x09},
    {"help", &HelpScreen, 3, 20, ">", 0x07},
    {"help", &HelpScreen, 4, 20, "     - delete file (no confirmation)", 0x03},
    {"help", &HelpScreen, 1, 22, "<", 0x07},
    {"help", &HelpScreen, 2, 22, "f1", 0x09},
    {"help", &HelpScreen, 4, 22, ">", 0x07},
    {"help", &HelpScreen, 5, 22, "    - help", 0x03},
    {"help", &HelpScreen, 1, 24, "<", 0x07},
    {"help", &HelpScreen, 2, 24, "esc", 0x09},
    {"help", &HelpScreen, 5, 24, ">", 0x07},
    {"help", &HelpScreen, 6, 24, "   - quit", 0x03},

    {"title", &TitleScreen, 5, 24, "Kelvane v.1.1 - a SAUCE editor by the Kelvane developers", 0x08},
    {"exit", &ExitScreen, 11, 3, "Kelvane  -  Sauce editor v1.1  -  by the Kelvane developers", 0x08},
};

TEST(ScreenImages, SizesAreThoseTheScreensCopy)
{
    const struct {
        const char* name;
        const ScreenImage& image;
        int bytes;
    } sizes[] = {{"browser", BrowserScreen, 3840}, {"help", HelpScreen, 3840}, {"typeselect", TypeSelectScreen, 3840},
                 {"title", TitleScreen, 3840},     {"exit", ExitScreen, 3520}};
    // A row is 80 cells of two bytes, so 3840 bytes are 24 rows and the 3520 of the exit picture
    // are 22.
    for (const auto& s : sizes) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(s.image.rows * 160, s.bytes);
        ASSERT_NE(s.image.bytes, nullptr);
    }
}

TEST(ScreenImages, FixedTextsStandWhereTheScreensExpectThem)
{
    for (const FixedText& f : FixedTexts) {
        SCOPED_TRACE(std::string(f.screen) + " row " + std::to_string(f.row) + " \"" + f.text + "\"");
        const std::string text = f.text;
        // Uses EXPECT, so one run reports each wrong cell of a text and not just the first.
        for (std::size_t i = 0; i < text.size(); ++i) {
            const int column = f.column + static_cast<int>(i);
            EXPECT_EQ(Char(*f.image, column, f.row), static_cast<uint8_t>(text[i])) << "column " << column;
            EXPECT_EQ(Attr(*f.image, column, f.row), f.attribute) << "column " << column;
        }
    }
}

TEST(ScreenImages, BrowserListColumnAndFieldsAreBlankOnBlack)
{
    // The attribute is checked as well as the character, since an empty cell still shows its
    // background.
    for (int row = 1; row <= 24; ++row)
        for (int column = 1; column <= 13; ++column) {
            SCOPED_TRACE("list column " + std::to_string(column) + ", row " + std::to_string(row));
            EXPECT_TRUE(Blank(Char(BrowserScreen, column, row)));
            EXPECT_EQ(Attr(BrowserScreen, column, row), 0x07);
        }
    // Each field fills the gap between the brackets listed in FixedTexts. The opening one is in
    // column 22, so a width of 20 covers 23 to 42 and the closing one stands in 43; 35 and 38 lead
    // to 58 and 61 in the same way.
    const struct {
        int row;
        int width;
    } fields[] = {{21, 20}, {22, 20}, {23, 35}, {24, 38}};
    for (const auto& field : fields)
        for (int column = 23; column < 23 + field.width; ++column) {
            SCOPED_TRACE("field cell " + std::to_string(column) + ", row " + std::to_string(field.row));
            EXPECT_TRUE(Blank(Char(BrowserScreen, column, field.row)));
            // 0x70 picks out the three background bits, which leaves the text colour of the field
            // free.
            EXPECT_EQ(Attr(BrowserScreen, column, field.row) & 0x70, 0);
        }
}

// The exit line stays centred whatever its words become.
TEST(ScreenImages, ExitLineIsCentred)
{
    // 0 means that nothing has been found yet, which works because columns start at 1.
    int first = 0;
    int last = 0;
    for (int column = 1; column <= 80; ++column)
        if (!Blank(Char(ExitScreen, column, 3))) {
            if (first == 0) first = column;
            last = column;
        }
    // An empty row has to stop the test, or the margins below would be worked out from zeros.
    ASSERT_NE(first, 0);
    const int left = first - 1;
    const int right = 80 - last;
    // A text of odd length cannot be centred exactly in 80 columns. The present line has 59
    // characters from column 11 to 69, which leaves 10 on the left and 11 on the right.
    EXPECT_LE(std::abs(left - right), 1) << "columns " << first << " to " << last;
}

TEST(ScreenImages, TitleHasNoBlinkingCells)
{
    // Starts at 1 and steps by 2 to visit only attribute bytes, whose top bit is the blink bit.
    // The cell number in the message counts from 0.
    for (int i = 1; i < TitleScreen.rows * 160; i += 2) EXPECT_EQ(TitleScreen.bytes[i] & 0x80, 0) << "cell " << i / 2;
}

// The shades of the artwork stay within the backgrounds the pictures are drawn on.
TEST(ScreenImages, ArtworkBackgroundsStayInTheirPalettes)
{
    // The check of each picture begins at first_row, so the first six rows of the exit picture are
    // not held to its palette.
    const struct {
        const char* name;
        const ScreenImage& image;
        int first_row;
        std::set<int> backgrounds;
    } palettes[] = {
        {"title", TitleScreen, 1, {0, 1, 4, 6, 7}},  // black, blue, red, brown, light grey
        {"exit", ExitScreen, 7, {0, 1, 5, 7}},       // black, blue, magenta, light grey
    };
    for (const auto& p : palettes) {
        SCOPED_TRACE(p.name);
        std::set<int> used;
        // The mask drops the blink bit after the shift, so 0x1F and 0x9F both count as background
        // 1.
        for (int row = p.first_row; row <= p.image.rows; ++row)
            for (int column = 1; column <= 80; ++column) used.insert((Attr(p.image, column, row) >> 4) & 7);
        // A background in the list may go unused; only one that is not listed fails.
        for (int background : used) EXPECT_TRUE(p.backgrounds.count(background)) << "background " << background;
        // At least three different backgrounds must occur, since a blank picture would pass the
        // check above.
        EXPECT_GT(used.size(), 2u) << "a picture, not a blank screen";
    }
}

TEST(ScreenImages, TypeSelectLeavesTheListColumnsEmptyAndHoldsNoText)
{
    for (int row = 1; row <= 24; ++row) {
        for (int column = 1; column <= 32; ++column) {
            SCOPED_TRACE("column " + std::to_string(column) + ", row " + std::to_string(row));
            // Here the byte must be exactly 0; a space would fail, unlike in the tests that use
            // Blank.
            EXPECT_EQ(Char(TypeSelectScreen, column, row), 0);
            EXPECT_EQ(Attr(TypeSelectScreen, column, row), 0x07);
        }
        // Column 33 may hold artwork, so it is only checked for letters and digits.
        for (int column = 33; column <= 80; ++column) {
            const uint8_t c = Char(TypeSelectScreen, column, row);
            // Bytes above 0xA5 pass, among them the shades, lines and blocks of code page 437 that
            // artwork is drawn with.
            const bool letter_or_digit = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                         (c >= 0x80 && c <= 0xA5);  // the accented letters of code page 437
            EXPECT_FALSE(letter_or_digit) << "column " << column << ", row " << row << ": " << int{c};
        }
    }
    // Artwork, not an empty frame.
    int drawn = 0;
    for (int row = 1; row <= 24; ++row)
        for (int column = 34; column <= 80; ++column) drawn += !Blank(Char(TypeSelectScreen, column, row));
    // The area is 24 rows of 47 columns, 1128 cells, and more than a quarter of them, 282, must be
    // drawn.
    EXPECT_GT(drawn, 24 * 47 / 4);
}

}  // namespace
