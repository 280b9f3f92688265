// Kelvane in a real terminal over a directory of packs: into a pack and its folders, a member's record,
// the refusals, a member viewed, and out again, the pack and the directory as they were.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "EndToEnd.h"
#include "Tmux.h"
#include "tests/TestPacks.h"
#include "tests/TreeSnapshot.h"

namespace fs = std::filesystem;

namespace {

// The list column of a row: its first 13 characters (the row is UTF-8).
std::string ListEntry(const TmuxSession& tmux, int row)
{
    const std::string line = tmux.Row(row);
    std::size_t end = 0;
    for (int characters = 0; characters < 13 && end < line.size(); ++characters) do
            ++end;
        while (end < line.size() && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80);
    std::string cells = line.substr(0, end);
    while (!cells.empty() && cells.back() == ' ') cells.pop_back();
    return cells;
}

TEST(KelvanePacksEndToEnd, APackIsBrowsedReadOnlyAndLeftAsItWas)
{
    const SessionDirectory session("terminal-packs");
    const fs::path& dir = session.path;
    TestPacks packs;
    ASSERT_TRUE(packs.Made());
    packs.CopyInto(dir);
    const TreeSnapshot before = SnapshotTree(dir);

    TmuxSession tmux(dir, "screen", "truecolor");
    tmux.Type(std::string(KELVANE_PROGRAM) + "; echo exit=$?");
    ASSERT_TRUE(RowHas(tmux, 24, "Kelvane v.1.1"));
    tmux.Keys({"Space"});
    ASSERT_TRUE(WaitForBrowserReady(tmux)) << tmux.Screen(true)[23];
    // One key at a time: the browser drops keys typed while it redraws.
    auto step = [&](const std::string& key, int row, const std::string& entry) {
        tmux.Keys({key});
        return tmux.WaitFor([&](const auto&) { return ListEntry(tmux, row) == entry; });
    };
    for (const char* entry : {"ART.7Z", "ART.ISO", "ART.LZH", "ART.TAR", "ART.TBZ", "ART.TGZ", "ART.TXZ", "ART.ZIP"})
        ASSERT_TRUE(step("Down", 2, entry)) << entry;

    // v opens the pack: "..", its folder, its members in order; a control character in a name shows as
    // its glyph, never as a control reaching the terminal.
    ASSERT_TRUE(step("v", 3, "1994"));
    EXPECT_EQ(ListEntry(tmux, 2), "..");
    EXPECT_EQ(ListEntry(tmux, 5), "CTRL\u2190[2J\u2022.AN");
    ASSERT_TRUE(step("Down", 2, "1994"));
    ASSERT_TRUE(step("Enter", 3, "old"));
    ASSERT_TRUE(step("Enter", 3, "1994"));  // ".." of the folder
    for (const char* entry : {"1994", "ABSOLUTE.ANS", "CTRL\u2190[2J\u2022.AN", "DAMAGED.ANS"})
        ASSERT_TRUE(step("Down", 2, entry)) << entry;
    EXPECT_TRUE(RowHas(tmux, 24, "Status [Damaged archive"));
    for (const char* entry : {"ENCRYPT.ANS", "ESCAPE.ANS", "FILE_ID.DIZ", "INNER.ZIP", "LZMA.ANS"})
        ASSERT_TRUE(step("Down", 2, entry)) << entry;
    EXPECT_TRUE(RowHas(tmux, 23, "Title  [LZMA piece"));
    EXPECT_TRUE(RowHas(tmux, 21, "Author [LZMA Author"));

    // Every change is refused with a status; the key that closes it is no command.
    for (const char* key : {"Enter", "e", "d", "F10"}) {
        tmux.Keys({key});
        EXPECT_TRUE(RowHas(tmux, 24, "Status [Inside a pack: read only")) << key;
        tmux.Keys({"x"});
        EXPECT_TRUE(RowHas(tmux, 23, "Title  [LZMA piece")) << key;
        EXPECT_EQ(ListEntry(tmux, 2), "LZMA.ANS");
        ASSERT_TRUE(WaitForBrowserReady(tmux));
    }

    // v on a member views it; Esc comes back to it, Esc again out of the pack onto the pack.
    tmux.Keys({"v"});
    ASSERT_TRUE(RowHas(tmux, 1, "LZMA piece"));
    ASSERT_TRUE(step("Escape", 2, "LZMA.ANS"));
    ASSERT_TRUE(WaitForBrowserReady(tmux));
    ASSERT_TRUE(step("Escape", 2, "ART.ZIP"));
    ASSERT_TRUE(WaitForBrowserReady(tmux));
    tmux.Keys({"Escape"});
    ASSERT_TRUE(tmux.WaitForText("exit=0"));
    // The sound server's client may leave its settings under the session's home, which is dir.
    TreeSnapshot after = SnapshotTree(dir);
    std::erase_if(after, [](const auto& entry) { return entry.first.rfind(".config", 0) == 0; });
    EXPECT_EQ(after, before);
}

}  // namespace
