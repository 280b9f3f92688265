#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "browser/Browser.h"
#include "browser/Listing.h"
#include "platform/KeyCodes.h"
#include "platform/TextScreen.h"
#include "platform/VgaReader.h"
#include "platform/Video.h"
#include "platform/headless/Headless.h"
#include "screen/Screen.h"
#include "tests/ScriptedSession.h"
#include "tests/TempDir.h"
#include "viewer/AnsiInterpreter.h"

namespace {

std::string Record(const std::string& title, const std::string& author, const std::string& group)
{
    std::string r(128, ' ');
    r.replace(0, 7, "SAUCE00");
    r.replace(7, title.size(), title);
    r.replace(42, author.size(), author);
    r.replace(62, group.size(), group);
    return r;
}

std::string Trimmed(std::string s)
{
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

class BrowserTest : public ScriptedSessionTest {
protected:
    void SetUp() override
    {
        ScriptedSessionTest::SetUp();
        PaletteFadeOut(0);  // the browser is entered with the palette faded out
    }

    // Runs the browser until it waits for a key that the script does not have.
    void Run()
    {
        try {
            RunBrowser("./", "*.*");
            returned_ = true;
        } catch (const headless::ScriptExhausted&) {
        }
    }

    static std::string ListRow(int row) { return Trimmed(headless::CellText(1, row, 13)); }
    static std::string Status() { return headless::CellText(23, 24, 38); }
    static std::string Field(int row, int width) { return headless::CellText(23, row, width); }
    static void Keys(std::string_view text) { headless::QueueText(text); }
    static void Key(uint8_t scan) { headless::QueueKey(ExtendedKey(scan)); }
    static void Then(std::function<void()> check) { headless::QueueCheck(std::move(check)); }

    TempDir dir;
    bool returned_ = false;
};

TEST_F(BrowserTest, ShowsTheFieldsOfARecordAndTheStatusOfOtherFiles)
{
    mkdir("art", 0755);
    TempDir::Write("a_tagged.ans", "body" + Record(std::string(35, 'T'), "Author Name", "Group Name"));
    TempDir::Write("b_small.ans", std::string(128, 'x'));
    TempDir::Write("c_plain.ans", std::string(129, 'x'));
    // The entries: "..", art, then the three files.
    Then([] {
        EXPECT_EQ(ListRow(2), "..");
        EXPECT_EQ(ListRow(3), "art");
        EXPECT_EQ(Trimmed(Status()), "Directory");
    });
    Key(scan::Down);
    Key(scan::Down);
    Then([] {
        EXPECT_EQ(ListRow(2), "a_tagged.ans");
        EXPECT_EQ(Field(23, 35), std::string(35, 'T'));  // columns 23 to 57, exactly
        EXPECT_EQ(headless::CellChar(58, 23), ']');
        EXPECT_EQ(Trimmed(Field(21, 20)), "Author Name");
        EXPECT_EQ(Trimmed(Field(22, 20)), "Group Name");
        EXPECT_EQ(Trimmed(Status()), "");
    });
    Key(scan::Down);
    Then([] {
        // Right after a file with a record: nothing of that record stays.
        EXPECT_EQ(Status(), "File to small to contain sauce        ");
        EXPECT_EQ(Trimmed(Field(21, 20)), "");
        EXPECT_EQ(Trimmed(Field(23, 35)), "");
    });
    Key(scan::Down);
    Then([] { EXPECT_EQ(Status(), "File doesn`t contain sauce            "); });
    Key(scan::Up);
    Key(scan::Up);
    Key(scan::Up);
    Then([] {
        EXPECT_EQ(ListRow(2), "art");
        EXPECT_EQ(Trimmed(Status()), "Directory");
        EXPECT_EQ(Trimmed(Field(21, 20)), "");
        EXPECT_EQ(headless::CellAttribute(23, 24) & 0x0F, 7);
    });
    Run();
    EXPECT_EQ(headless::PendingScriptKeys(), 0);
}

TEST_F(BrowserTest, ListColumnShowsTheEntryUnderTheCursorAndTheNext22)
{
    for (int i = 1; i <= 39; ++i) TempDir::Write(std::string("f") + (i < 10 ? "0" : "") + std::to_string(i), "x");
    // 40 entries: "..", f01 ... f39. Entry 10 is f09.
    for (int i = 0; i < 9; ++i) Key(scan::Down);
    Then([] {
        EXPECT_EQ(ListRow(1), "");
        EXPECT_EQ(ListRow(2), "f09");
        EXPECT_EQ(headless::CellAttribute(1, 2) & 0x0F, 15);
        EXPECT_EQ(ListRow(3), "f10");
        EXPECT_EQ(headless::CellAttribute(1, 3) & 0x0F, 7);
        EXPECT_EQ(ListRow(24), "f31");  // entry 32
        EXPECT_EQ(ListRow(25), "");
    });
    Key(scan::End);
    for (int i = 0; i < 5; ++i) Key(scan::Up);
    Then([] {
        EXPECT_EQ(ListRow(2), "f34");  // entry 35 of 40
        EXPECT_EQ(ListRow(7), "f39");
        for (int row = 8; row <= 25; ++row) EXPECT_EQ(ListRow(row), "") << row;
    });
    Run();
    EXPECT_EQ(headless::PendingScriptKeys(), 0);
}

TEST_F(BrowserTest, PagingMovesByTwentyThreeWithinTheList)
{
    for (int i = 1; i <= 29; ++i) TempDir::Write(std::string("f") + (i < 10 ? "0" : "") + std::to_string(i), "x");
    // 30 entries: entry 1 is "..", entry n is f(n-1).
    auto entry_name = [](int n) {
        return n == 1 ? std::string("..") : std::string("f") + (n - 1 < 10 ? "0" : "") + std::to_string(n - 1);
    };
    struct Step {
        const char* name;
        int presses;
        uint8_t key;
        int expected;
    };
    // Each step starts where the one before it ended.
    const Step steps[] = {
        {"PgDn from 1", 1, scan::PgDn, 24},      {"PgDn from 24", 1, scan::PgDn, 30},
        {"Down on the last", 1, scan::Down, 30}, {"PgUp from 30", 1, scan::PgUp, 7},
        {"PgDn from 7", 1, scan::PgDn, 30},      {"Home", 1, scan::Home, 1},
        {"Up on the first", 1, scan::Up, 1},     {"to 25", 24, scan::Down, 25},
        {"PgUp from 25", 1, scan::PgUp, 2},      {"to 24", 22, scan::Down, 24},
        {"PgUp from 24", 1, scan::PgUp, 1},      {"End", 1, scan::End, 30},
    };
    for (const Step& step : steps) {
        for (int i = 0; i < step.presses; ++i) Key(step.key);
        Then([&step, entry_name] { EXPECT_EQ(ListRow(2), entry_name(step.expected)) << step.name; });
    }
    Run();
    EXPECT_EQ(headless::PendingScriptKeys(), 0);
}

TEST_F(BrowserTest, LettersActAsTheKeysWithTheirCodes)
{
    TempDir::Write("a", "x");
    Keys("P");  // 50h: Down
    Then([] { EXPECT_EQ(ListRow(2), "a"); });
    Keys("H");  // 48h: Up
    Then([] { EXPECT_EQ(ListRow(2), ".."); });
    Keys(";");  // 3Bh: F1
    Run();
    EXPECT_EQ(headless::CellText(1, 15, 7), "<enter>");  // the help screen waits for its key
}

TEST_F(BrowserTest, TheKeyThatClosesHelpIsNotACommand)
{
    TempDir::Write("a", "x");
    Key(scan::F1);
    Key(scan::Down);  // closes the help, and only that
    Then([] {
        EXPECT_EQ(headless::CellText(15, 21, 8), "Author [");
        EXPECT_EQ(ListRow(2), "..");
        EXPECT_EQ(Vga.dac.rgb[7][0], 42);  // faded in again
    });
    Run();
    EXPECT_EQ(headless::PendingScriptKeys(), 0);
}

TEST_F(BrowserTest, KeysTypedDuringTheRedrawAreDiscarded)
{
    TempDir::Write("a", "x");
    TempDir::Write("b", "x");
    // A Down that arrives while the screen fades in is flushed before the first command is read.
    headless::KeyAtTimeUs(100000, ExtendedKey(scan::Down));
    Key(scan::Down);
    Run();
    EXPECT_EQ(ListRow(2), "a");
}

TEST_F(BrowserTest, DeleteRemovesAPlainFileAtOnceAndStartsAgainAtTheTop)
{
    for (const char* name : {"a", "b", "c"}) TempDir::Write(name, "x");
    Key(scan::Down);
    Key(scan::Down);
    Keys("d");
    Then([] {
        EXPECT_FALSE(std::filesystem::exists("b"));
        EXPECT_TRUE(std::filesystem::exists("a"));
        EXPECT_EQ(ListRow(2), "..");
        EXPECT_EQ(ListRow(3), "a");
        EXPECT_EQ(ListRow(4), "c");
    });
    // On a directory "d", "e" and "v" do nothing but the redraw.
    Keys("dev");
    Then([] { EXPECT_EQ(ListRow(2), ".."); });
    Key(scan::F10);  // 44h deletes like "D"
    Run();
    EXPECT_TRUE(std::filesystem::exists("a"));  // F10 on ".." did nothing either
    EXPECT_EQ(headless::PendingScriptKeys(), 0);
}

TEST_F(BrowserTest, F10DeletesLikeD)
{
    TempDir::Write("victim", "x");
    Key(scan::Down);
    Key(scan::F10);
    Run();
    EXPECT_FALSE(std::filesystem::exists("victim"));
}

TEST_F(BrowserTest, EraseStripsTheRecordAndShowsWhatRemains)
{
    const std::string body(200, 'a');
    TempDir::Write("tagged.ans", body + Record("T", "A", "G"));
    TempDir::Write("u_small.ans", "SAUCE" + std::string(123, 's'));
    Key(scan::Down);
    Keys("e");
    Then([&] {
        EXPECT_EQ(TempDir::Read("tagged.ans"), body);
        EXPECT_EQ(Trimmed(Status()), "File doesn`t contain sauce");
        EXPECT_EQ(ListRow(2), "tagged.ans");  // the strip keeps the listing and the cursor
    });
    Key(scan::Down);
    Keys("e");  // 128 bytes: too small to carry a record, never changed
    Run();
    EXPECT_EQ(TempDir::Read("u_small.ans"), "SAUCE" + std::string(123, 's'));
}

TEST_F(BrowserTest, EnterChangesIntoADirectoryAndDotDotGoesBack)
{
    mkdir("inner", 0755);
    TempDir::Write("inner/deep.ans", "x");
    TempDir::Write("top.ans", "x");
    Key(scan::Down);
    Keys("\r");
    Then([] {
        EXPECT_EQ(std::filesystem::current_path().filename(), "inner");
        EXPECT_EQ(ListRow(2), "..");
        EXPECT_EQ(ListRow(3), "deep.ans");
    });
    Keys("\r");
    Run();
    EXPECT_EQ(ListRow(2), "..");
    EXPECT_EQ(ListRow(3), "inner");
    EXPECT_EQ(ListRow(4), "top.ans");
}

TEST_F(BrowserTest, EscReturnsWithTheBrowserShowing)
{
    TempDir::Write("a", "x");
    headless::QueueKey(KeyForChar(27));
    Run();
    EXPECT_TRUE(returned_);
    EXPECT_EQ(headless::CellText(15, 24, 8), "Status [");
    EXPECT_EQ(Vga.dac.rgb[63][0], 63);
}

TEST_F(BrowserTest, NamesAndFieldsAreShownAsGlyphsNeverAsControls)
{
    TempDir::Write("\x1b[2Jevil", "body" + Record("\x1b[31mred\r\n", "\x07", "grp"));
    TempDir::Write("z\xC3\xA9.ans", "x");
    TempDir::Write("a_very_long_name_indeed.ans", "x");
    Key(scan::Down);
    Run();
    EXPECT_EQ(headless::CellChar(1, 2), 0x1B);
    EXPECT_EQ(headless::CellText(1, 2, 12), "←[2Jevil    ");
    EXPECT_EQ(headless::CellChar(23, 23), 0x1B);
    EXPECT_EQ(headless::CellChar(31, 23), 13);
    EXPECT_EQ(headless::CellChar(23, 21), 7);
    EXPECT_EQ(headless::ToneCount(), 0u);
    EXPECT_EQ(ListRow(3), "a_very_long_");  // the first 12 characters of a long name
    EXPECT_EQ(ListRow(4), "zé.ans");
}

TEST_F(BrowserTest, ABackgroundLeftByADocumentShowsBehindTheList)
{
    TempDir::Write("a", "x");
    CurrentAttribute = 0x1F;  // as a document that ended on blue leaves it
    Run();
    EXPECT_EQ(headless::CellAttribute(1, 2), 0x1F);
    EXPECT_EQ(headless::CellAttribute(23, 24) >> 4, 1);
}

TEST_F(BrowserTest, AFileDeletedBehindTheBrowsersBackShowsFileNotFound)
{
    TempDir::Write("a", "x");
    TempDir::Write("b", "x");
    // The listing still names it, and its attribute query fails.
    Then([] { std::filesystem::remove("b"); });
    Key(scan::Down);
    Key(scan::Down);
    Run();
    EXPECT_EQ(ListRow(2), "b");
    EXPECT_EQ(Status(), "File not found                        ");
}

// Another program changes the entry under the cursor between the redraw and the key: every command
// acts on what the entry is when the key comes, and none of them ends the session.
TEST_F(BrowserTest, AChangeUnderTheCursorNeverEndsTheSession)
{
    const std::string tagged = std::string(200, 'a') + Record("T", "A", "G");
    struct Row {
        const char* name;
        std::function<void()> change;  // while the browser waits for the key
        std::function<void()> key;
        const char* status;  // afterwards
        std::function<void()> check;
    };
    auto enter = [] { Keys("\r"); };
    const std::vector<Row> rows = {
        {"a file removed, then Enter", [] { std::filesystem::remove("m.ans"); }, enter, "File not found", [] {}},
        {"a file removed, then v", [] { std::filesystem::remove("m.ans"); }, [] { Keys("v"); }, "File not found",
         [] {}},
        {"a file removed, then e", [] { std::filesystem::remove("m.ans"); }, [] { Keys("e"); }, "File not found",
         [] {}},
        {"a file removed, then d", [] { std::filesystem::remove("m.ans"); }, [] { Keys("d"); }, "File not found",
         [] {}},
        {"a FIFO in place of the file, then v",
         [] {
             std::filesystem::remove("m.ans");
             ASSERT_EQ(mkfifo("m.ans", 0644), 0);
         },
         [] { Keys("v"); }, "File not found", [] {}},
        {"made read-only, then d", [] { chmod("m.ans", 0444); }, [] { Keys("d"); }, "File is read-only",
         [&] { EXPECT_EQ(TempDir::Read("m.ans"), tagged); }},
        {"made read-only, then F10", [] { chmod("m.ans", 0444); }, [] { Key(scan::F10); }, "File is read-only",
         [&] { EXPECT_EQ(TempDir::Read("m.ans"), tagged); }},
        {"made read-only, then e", [] { chmod("m.ans", 0444); }, [] { Keys("e"); }, "File is read-only",
         [&] { EXPECT_EQ(TempDir::Read("m.ans"), tagged); }},
        {"made read-only, then Enter", [] { chmod("m.ans", 0444); }, enter, "File is read-only",
         [&] { EXPECT_EQ(TempDir::Read("m.ans"), tagged); }},
        {"a directory removed, then Enter", [] { std::filesystem::remove("m.ans"); }, enter, "File not found", [] {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir fresh;
        headless::Install();
        PaletteFadeOut(0);
        // The row's entry is the second in the listing, after "..": a file with a record, or a directory.
        if (std::string(row.name).find("directory") != std::string::npos)
            mkdir("m.ans", 0755);
        else
            TempDir::Write("m.ans", tagged);
        TempDir::Write("z.ans", "other");
        const auto here = std::filesystem::current_path();
        Key(scan::Down);
        Then(row.change);
        row.key();
        Then([&] {
            EXPECT_EQ(ListRow(2), "m.ans");
            EXPECT_EQ(ListRow(3), "z.ans");
            EXPECT_EQ(Trimmed(Status()), row.status);
            EXPECT_EQ(std::filesystem::current_path(), here);
            EXPECT_EQ(TempDir::Read("z.ans"), "other");
            row.check();
        });
        // The session goes on: the next key still moves the cursor.
        Key(scan::Down);
        Then([] { EXPECT_EQ(ListRow(2), "z.ans"); });
        Run();
        EXPECT_FALSE(returned_);
        EXPECT_EQ(headless::PendingScriptKeys(), 0);
        chmod("m.ans", 0644);
    }
}

// After a view with a replay (b) the browser is as after any view: its screen, the display's registers,
// the font's height and the caption. A piece of 30 rows that names a font without a face (b on the
// glide, the caption said beside the speed), and one of 3 rows (b on the still page).
TEST_F(BrowserTest, AfterAReplayTheBrowserIsAsAfterAnyView)
{
    std::string record(128, ' ');
    record.replace(0, 7, "SAUCE00");
    record[94] = 1;
    record[95] = 1;
    std::string font_name = "Amiga Topaz 1";
    font_name.resize(22, '\0');
    record.replace(106, 22, font_name);
    std::string tall;
    for (int r = 1; r <= 30; ++r) tall += "\x1b[1;3" + std::to_string(r % 8) + "mrow " + std::to_string(r) + "\r\n";
    for (const std::string& piece : {tall + "\x1a" + record, std::string("\x1b[44mone\r\ntwo\r\nthree")}) {
        std::string seen[2];
        for (int replay = 0; replay < 2; ++replay) {
            SCOPED_TRACE(replay == 1 ? "with b" : "without");
            headless::Install();
            InitAnsiInterpreter();  // the canvas bound, as at the program's start
            PaletteFadeOut(0);
            TempDir::Write("m.ans", piece);
            Key(scan::Down);
            Keys("v");
            // Well after the browser's fades, as the view waits: b, then Esc once the replay has ended.
            if (replay == 1) headless::KeyAtTimeUs(30'000'000, KeyForChar('b'));
            headless::KeyAtTimeUs(60'000'000, KeyForChar(27));
            Run();
            EXPECT_FALSE(returned_);
            EXPECT_EQ(ListRow(2), "m.ans");
            seen[replay] = headless::DumpText() + headless::DumpAttributes() + headless::DumpDisplayRegisters() +
                           std::to_string(CharacterHeight(Vga)) + "[" + headless::Caption() + "]";
        }
        EXPECT_EQ(seen[1], seen[0]);
    }
}

}  // namespace
