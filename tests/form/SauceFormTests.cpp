#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "browser/FileList.h"
#include "browser/Listing.h"
#include "form/SauceForm.h"
#include "platform/Dos.h"
#include "platform/KeyCodes.h"
#include "platform/TextScreen.h"
#include "platform/VgaReader.h"
#include "platform/Video.h"
#include "platform/headless/Headless.h"
#include "sauce/SauceRecord.h"
#include "sauce/TypeCatalogue.h"
#include "screen/Screen.h"
#include "screen/ScreenImages.h"
#include "tests/ScriptedSession.h"
#include "tests/TempDir.h"
#include "tests/TreeSnapshot.h"

namespace {

const BiosKey Enter = KeyForChar(13), Esc = KeyForChar(27), Backspace = KeyForChar(8);

std::string Spaces(std::size_t n) { return std::string(n, ' '); }
std::string Le32(uint32_t v)
{
    return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF), static_cast<char>(v >> 16 & 0xFF),
            static_cast<char>(v >> 24)};
}

// A record as another program might have written it: no field is padded with spaces, the title ends in
// zero bytes, and every number is set, so a byte the form should not touch shows when it changes.
struct OldRecord {
    std::string title = std::string("Old title") + std::string(26, '\0');
    std::string author = "ABCDEFGHIJKLMNOPQRST";
    std::string group = "Old group___________";
    std::string Bytes() const
    {
        std::string r = "SAUCE01" + title + author + group + "19961231" + Le32(0x01020304);
        r += std::string("\x01\x02\x50\x00\x19\x00\x03\x00\x04\x00\x05\x01", 12);
        r += "filler filler filler!!";
        return r;
    }
};

// The record the add path writes: everything fixed but the three texts, the size and the type.
std::string NewRecord(const std::string& title, const std::string& author, const std::string& group,
                      const std::string& date, uint32_t size, uint8_t data_type, uint8_t file_type)
{
    std::string r = "SAUCE00";
    r += title + Spaces(35 - title.size());
    r += author + Spaces(20 - author.size());
    r += group + Spaces(20 - group.size());
    r += date + Le32(size);
    r += static_cast<char>(data_type);
    r += static_cast<char>(file_type);
    r += std::string(10, '\0');
    r += Spaces(22);
    return r;
}

int OpenFds()
{
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++n;
    }
    return n;
}

class SauceFormTest : public ScriptedSessionTest {
protected:
    void SetUp() override
    {
        ScriptedSessionTest::SetUp();
        FillTypeCatalogue();
        SetDateForTests(&date_);
        // The main screen as the browser leaves it before Enter, with one file in the list.
        Slot(NameTable, 1).Assign("art");
        EntryCount = 1;
        ShowScreenImage(BrowserScreen);
        DrawFileList(1, 1);
        GotoXY(FieldColumn, StatusRow);
        WriteText("File doesn`t contain sauce    ");
        // Whatever some earlier probe left in the buffer.
        for (uint8_t& b : SauceRecord.bytes) b = 0xAA;
    }
    void TearDown() override
    {
        SetDateForTests(nullptr);
        ScriptedSessionTest::TearDown();
    }

    static void Keys(std::initializer_list<BiosKey> keys)
    {
        for (const BiosKey& key : keys) headless::QueueKey(key);
    }
    static void Form(const std::string& name = "./art") { RunSauceForm(name, 1, 1); }

    // The browser's picture is back with a fresh list, the palette up and the cursor hidden.
    static void ExpectBrowserScreen()
    {
        EXPECT_EQ(headless::CellText(15, 21, 8), "Author [");
        EXPECT_EQ(headless::CellText(15, 24, 8), "Status [");
        EXPECT_EQ(headless::CellText(1, 2, 13), "art          ");
        EXPECT_EQ(headless::CellText(23, 24, 38), Spaces(38));
        EXPECT_EQ(headless::CellText(1, 9, 80), Spaces(13) + headless::CellText(14, 9, 67));
        EXPECT_NE(headless::CellText(25, 9, 18), "█ Write Sauce?   █");
        EXPECT_FALSE(CursorOf(Vga).shown);
        uint8_t white[3];
        ColourRgb(Vga, 15, white);
        EXPECT_GT(white[0], 200);
    }

    DosDate date_{2024, 3, 5};
    TempDir dir_;
};

TEST_F(SauceFormTest, AddWithEmptyInputsAppendsACompleteRecord)
{
    const std::string body(300, 'b');
    TempDir::Write("art", body);
    const int fds = OpenFds();
    Keys({Enter, Enter, Enter, Enter, KeyForChar('y')});
    Form();
    EXPECT_EQ(TempDir::Read("art"), body + NewRecord("", "", "", "20240305", 300, 0, 0));
    EXPECT_EQ(headless::PendingScriptKeys(), 0);
    EXPECT_EQ(OpenFds(), fds);
    ExpectBrowserScreen();
}

TEST_F(SauceFormTest, AddTakesTheTypedFieldsTheChosenTypeAndTheDate)
{
    date_ = DosDate{1999, 12, 31};
    TempDir::Write("art", "x");
    headless::QueueText("ABCDEFGHIJKLMNOPQRSTUVWXY");
    Keys({Enter});
    headless::QueueText("Group\tTab");
    Keys({Esc});
    headless::QueueText(std::string(40, 'T'));
    Keys({Enter, ExtendedKey(scan::End), KeyForChar('I'), ExtendedKey(scan::Down), Enter, KeyForChar('Y')});
    Form();
    // End, PgUp (as "I") and Down: position 43, Windows_WAV.
    EXPECT_EQ(TempDir::Read("art"),
              "x" + NewRecord(std::string(35, 'T'), "ABCDEFGHIJKLMNOPQRST", "Group\tTab", "19991231", 1, 4, 15));
}

TEST_F(SauceFormTest, KeysPastTheMaximumAreNeitherTakenNorEchoed)
{
    TempDir::Write("art", std::string(200, 'a'));
    const int fds = OpenFds();
    headless::QueueText("ABCDEFGHIJKLMNOPQRSTUVWXY");
    Keys({Enter});
    // The script runs dry in the Group input, where the screen can be looked at.
    EXPECT_THROW(Form(), headless::ScriptExhausted);
    EXPECT_EQ(headless::CellText(23, 21, 21), "ABCDEFGHIJKLMNOPQRST]");
    EXPECT_EQ(headless::CellAttribute(42, 21), 0x07);
    EXPECT_EQ(headless::CellAttribute(43, 21), 0x09);
    EXPECT_EQ(WhereX(), FieldColumn);
    EXPECT_EQ(WhereY(), GroupRow);
    // The status message is gone and the cursor is shown for typing.
    EXPECT_EQ(headless::CellText(23, 24, 30), Spaces(30));
    EXPECT_TRUE(CursorOf(Vga).shown);
    EXPECT_EQ(OpenFds(), fds);
    EXPECT_EQ(TempDir::Read("art"), std::string(200, 'a'));
}

TEST_F(SauceFormTest, OnlyYesAnswersWrite)
{
    struct Row {
        const char* name;
        BiosKey answer;
        bool writes;
    };
    const Row rows[] = {
        {"y", KeyForChar('y'), true},
        {"Y", KeyForChar('Y'), true},
        {"Alt+2, scan code 121", AltKey('2'), true},
        {"n", KeyForChar('n'), false},
        {"N", KeyForChar('N'), false},
        {"Esc", Esc, false},
        {"Enter", Enter, false},
        {"Up", ExtendedKey(scan::Up), false},
        {"Alt+1, scan code 120", AltKey('1'), false},
    };
    const std::string body(129, 'q');
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir::Write("art", body);
        Keys({Enter, Enter, Enter, Enter, row.answer});
        Form();
        const std::string after = TempDir::Read("art");
        EXPECT_EQ(after, row.writes ? body + NewRecord("", "", "", "20240305", 129, 0, 0) : body);
        ExpectBrowserScreen();
    }
}

TEST_F(SauceFormTest, WriteBoxIsDrawnCellByCellAndEchoesTheAnswer)
{
    // A background left by a document shows behind the box's top row only.
    TextBackground(3);
    struct Cell {
        int column_from, column_to, row;
        const char* glyphs;
        uint8_t attribute;
    };
    const Cell cells[] = {
        {25, 41, 8, "█▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀", 0x39}, {42, 42, 8, "▀", 0x19},
        {25, 26, 9, "█ ", 0x09},                {27, 38, 9, "Write Sauce?", 0x07},
        {39, 39, 9, " ", 0x01},                 {41, 42, 9, " █", 0x01},
        {25, 25, 10, "▀", 0x19},                {26, 42, 10, "▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄█", 0x01},
    };
    struct Answer {
        BiosKey key;
        uint8_t code;
        const char* echo;
    };
    for (const Answer answer : {Answer{KeyForChar('q'), 'q', "q"}, Answer{AltKey('2'), 121, "y"},
                                Answer{Enter, 13, "♪"}, Answer{KeyForChar(9), 9, "○"}}) {
        SCOPED_TRACE(answer.echo);
        headless::QueueKey(answer.key);
        EXPECT_EQ(AskWriteSauce(), answer.code);
        for (const Cell& cell : cells) {
            SCOPED_TRACE(cell.glyphs);
            EXPECT_EQ(headless::CellText(cell.column_from, cell.row, cell.column_to - cell.column_from + 1),
                      cell.glyphs);
            for (int column = cell.column_from; column <= cell.column_to; ++column)
                EXPECT_EQ(headless::CellAttribute(column, cell.row), cell.attribute) << column;
        }
        EXPECT_EQ(headless::CellText(40, 9, 1), answer.echo);
        EXPECT_EQ(headless::CellAttribute(40, 9), 0x07);
        EXPECT_EQ(WhereX(), 41);
        EXPECT_EQ(WhereY(), 9);
        EXPECT_TRUE(CursorOf(Vga).shown);
        TextBackground(3);
    }
    // The answer is not preceded by a flush: a key typed ahead is the answer.
    ASSERT_TRUE(BiosPushKey(KeyForChar('y')));
    EXPECT_EQ(AskWriteSauce(), 'y');
}

TEST_F(SauceFormTest, EditRetypesOnlyTheFieldsGivenAndKeepsEveryOtherByte)
{
    struct Row {
        const char* name;
        std::string keys;  // 13 ends an input, 27 too
        const char* title;
        const char* author;
        const char* group;
    };
    const OldRecord old;
    const Row rows[] = {
        {"three empty inputs", "\r\r\r", nullptr, nullptr, nullptr},
        {"short author over a long one", "Bob\r\r\r", nullptr, "Bob", nullptr},
        {"Esc moves on keeping the text", "Al\x1bGr\x1bTi\x1b", "Ti", "Al", "Gr"},
        {"long inputs are cut", std::string(25, 'a') + "\r" + std::string(21, 'g') + "\r" + std::string(36, 't') + "\r",
         "ttttttttttttttttttttttttttttttttttt", "aaaaaaaaaaaaaaaaaaaa", "gggggggggggggggggggg"},
        {"backspace", "\bXY\bZ\r\b\r\b\b\r", nullptr, "XZ", nullptr},
    };
    const std::string body = "\x1b[0mart\x1a";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir::Write("art", body + old.Bytes());
        OldRecord expected = old;
        if (row.title != nullptr) expected.title = row.title + Spaces(35 - std::string(row.title).size());
        if (row.author != nullptr) expected.author = row.author + Spaces(20 - std::string(row.author).size());
        if (row.group != nullptr) expected.group = row.group + Spaces(20 - std::string(row.group).size());
        const int fds = OpenFds();
        headless::QueueText(row.keys);
        Form();
        EXPECT_EQ(TempDir::Read("art"), body + expected.Bytes());
        EXPECT_EQ(headless::PendingScriptKeys(), 0);
        EXPECT_EQ(OpenFds(), fds);
        EXPECT_FALSE(CursorOf(Vga).shown);
    }
}

TEST_F(SauceFormTest, EditBlanksEachFieldBeforeItsInputAndLeavesTheScreenSo)
{
    TempDir::Write("art", "art" + OldRecord().Bytes());
    // What the browser showed for the file.
    GotoXY(FieldColumn, AuthorRow);
    WriteText("ABCDEFGHIJKLMNOPQRST");
    GotoXY(FieldColumn, GroupRow);
    WriteText("Old group___________");
    GotoXY(FieldColumn, TitleRow);
    WriteText(std::string(35, 'T'));
    headless::QueueText("Bob\r\r");
    Keys({Enter});
    Form();
    EXPECT_EQ(headless::CellText(23, 21, 21), "Bob" + Spaces(17) + "]");
    EXPECT_EQ(headless::CellText(23, 22, 21), Spaces(20) + "]");
    EXPECT_EQ(headless::CellText(23, 23, 36), Spaces(35) + "]");
    EXPECT_EQ(headless::CellText(1, 2, 3), "art");
}

TEST_F(SauceFormTest, InputLineEchoesGlyphsAndBackspaceBlanksTheCell)
{
    struct Row {
        const char* name;
        std::vector<BiosKey> keys;
        uint8_t max;
        std::string text;
        std::string row;  // columns 22 to 27 afterwards
        int column;       // where the cursor ends
    };
    const BiosKey left = ExtendedKey(scan::Left), f1 = ExtendedKey(scan::F1);
    const Row rows[] = {
        {"backspace on empty does nothing", {Backspace, Enter}, 20, "", "[.....", 23},
        {"backspace after two keeps the first", {KeyForChar('a'), KeyForChar('b'), Backspace, Enter}, 20, "a",
         "[a ...", 24},
        {"backspace past the start", {KeyForChar('a'), Backspace, Backspace, KeyForChar('c'), Enter}, 20, "c",
         "[c....", 24},
        {"extended keys are ignored", {left, KeyForChar('a'), f1, Enter}, 20, "a", "[a....", 24},
        {"controls are text", {KeyForChar(9), KeyForChar(7), KeyForChar(10), KeyForChar(13)}, 20, "\t\a\n",
         "[○•◙..", 26},
        {"code page 437 characters", {KeyForChar(0x84), KeyForChar(0xDB), Esc}, 20, "\x84\xDB", "[ä█...", 25},
        {"full at the maximum", {KeyForChar('a'), KeyForChar('b'), KeyForChar('c'), Backspace, KeyForChar('d'), Enter},
         2, "ad", "[ad...", 25},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        GotoXY(22, 5);
        WriteText("[.....");
        GotoXY(23, 5);
        TextColor(15);
        for (const BiosKey& key : row.keys) headless::QueueKey(key);
        EXPECT_EQ(InputLine(row.max), row.text);
        EXPECT_EQ(headless::CellText(22, 5, 6), row.row);
        EXPECT_EQ(WhereX(), row.column);
        EXPECT_EQ(WhereY(), 5);
        if (!row.text.empty()) {
            EXPECT_EQ(headless::CellAttribute(23, 5), 0x07);
        }
        EXPECT_EQ(headless::PendingScriptKeys(), 0);
    }
}

TEST_F(SauceFormTest, SmallFileAfterARecordTakesTheAddPath)
{
    TempDir::Write("tagged", "art" + OldRecord().Bytes());
    headless::QueueText("\r\r\r");
    Form("./tagged");
    // 128 bytes that begin like a record are still too small to hold one behind them.
    const std::string small = OldRecord().Bytes();
    TempDir::Write("small", small);
    Keys({Enter, Enter, Enter, Enter, KeyForChar('y')});
    Form("./small");
    EXPECT_EQ(TempDir::Read("small"), small + NewRecord("", "", "", "20240305", 128, 0, 0));

    TempDir::Write("empty", "");
    Keys({Enter, Enter, Enter, ExtendedKey(scan::End), Enter, KeyForChar('y')});
    Form("./empty");
    EXPECT_EQ(TempDir::Read("empty"), NewRecord("", "", "", "20240305", 0, 8, 0));
}

TEST_F(SauceFormTest, TwoUsesInARowLeaveNothingOfTheFirst)
{
    TempDir::Write("one", std::string(300, '1'));
    TempDir::Write("two", std::string(300, '2'));
    headless::QueueText("LongAuthorOfTwenty!!\rLongGroupOfTwenty!!!\r" + std::string(35, 'L') + "\r");
    Keys({ExtendedKey(scan::PgDn), Enter, KeyForChar('y')});
    Form("./one");
    headless::QueueText("Al\rG\rT\r");
    Keys({Enter, KeyForChar('y')});
    Form("./two");
    EXPECT_EQ(TempDir::Read("two"), std::string(300, '2') + NewRecord("T", "Al", "G", "20240305", 300, 0, 0));

    // And on the edit path, the short text over the long one the first use wrote.
    headless::QueueText("Bo\r\r\r");
    Form("./one");
    EXPECT_EQ(TempDir::Read("one").substr(300 + 42, 20), "Bo" + Spaces(18));
}

TEST_F(SauceFormTest, FileThatCannotBeOpenedIsLeftAlone)
{
    const std::string screen = headless::DumpText() + headless::DumpAttributes();
    // A directory cannot be opened for writing, even by root, who opens any read-only file.
    std::filesystem::create_directory("folder");
    Keys({Enter});
    for (const char* name : {"./missing", "./folder"}) {
        SCOPED_TRACE(name);
        const int fds = OpenFds();
        Form(name);
        EXPECT_EQ(headless::DumpText() + headless::DumpAttributes(), screen);
        EXPECT_EQ(headless::PendingScriptKeys(), 1);
        EXPECT_EQ(OpenFds(), fds);
    }
    EXPECT_EQ(headless::TakeRestOfScript(), 1);  // the form never asked for its Enter
}

TEST_F(SauceFormTest, ShortWriteIsRunTimeError101AndKeepsTheFileBody)
{
    const std::string body(300, 'b');
    TempDir::Write("art", body);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    limited.rlim_cur = 350;
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    Keys({Enter, Enter, Enter, Enter, KeyForChar('y')});
    int exit_code = 0;
    try {
        Form();
    } catch (const headless::ProgramEnded& end) {
        exit_code = end.exit_code;
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(exit_code, 101);
    EXPECT_EQ(TempDir::Read("art"), body) << "no part of the record stays behind the file";
}

// Another program saves the piece while the form waits for keys: nothing is written into content that
// was not probed, nor into a file the name no longer names; a bell and the status line tell the user, and
// the key that clears it is no command.
TEST_F(SauceFormTest, AFileChangedWhileTheFormIsOpenIsNotWritten)
{
    const std::string tagged = "old art" + OldRecord().Bytes();
    const std::string plain(300, 'p');
    const auto save_in_place = [](const std::string& bytes) { return [bytes] { TempDir::Write("art", bytes); }; };
    const auto save_by_rename = [](const std::string& bytes) {
        return [bytes] {
            TempDir::Write("art.swp", bytes);
            std::filesystem::rename("art.swp", "art");
        };
    };
    struct Row {
        const char* name;
        std::string before;
        std::function<void()> editor;
        std::vector<BiosKey> keys;  // after the first input's Enter
    };
    const std::vector<BiosKey> edit_keys{Enter, Enter};
    const std::vector<BiosKey> add_keys{Enter, Enter, Enter, KeyForChar('y')};
    const std::vector<Row> rows = {
        {"edit, saved in place with more lines", tagged, save_in_place("new art, longer" + OldRecord().Bytes()), edit_keys},
        {"edit, saved in place, same size, no record", tagged, save_in_place(std::string(tagged.size(), 'n')), edit_keys},
        {"edit, replaced by rename", tagged, save_by_rename("new art" + OldRecord().Bytes()), edit_keys},
        {"add, saved in place", plain, save_in_place(plain + "more"), add_keys},
        {"add, replaced by rename, same size", plain, save_by_rename(std::string(300, 'q')), add_keys},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir::Write("art", row.before);
        Keys({KeyForChar('A'), Enter});
        headless::QueueCheck(row.editor);
        for (const BiosKey& key : row.keys) headless::QueueKey(key);
        TreeSnapshot saved;
        headless::QueueCheck([&] { saved = SnapshotTree(dir_.Path()); });
        Keys({KeyForChar('x')});  // clears the message
        const uint64_t tones = headless::ToneCount();
        Form();
        EXPECT_EQ(SnapshotTree(dir_.Path()), saved);
        EXPECT_EQ(headless::CellText(FieldColumn, StatusRow, 29), "File changed, nothing written");
        EXPECT_EQ(headless::ToneCount(), tones + 1);
        EXPECT_TRUE(KeyPressed()) << "the key that ends the message stays for the browser's flush";
        FlushKeyboard();
    }
}

}  // namespace
