// Kelvane in a real terminal while another program works on the same files: quillet retitling a file
// under an open form, a record written over the end of a file whose add form is open, and a strip whose
// temporary name is taken when the file's name is already of the longest length. Each run checks the
// exit code, the message on the screen and every entry of the directory and of a directory beside it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "EndToEnd.h"
#include "Tmux.h"
#include "tests/RunProgram.h"
#include "tests/TreeSnapshot.h"

namespace fs = std::filesystem;

namespace {

const std::string Kelvane = KELVANE_PROGRAM;

std::string Padded(const std::string& text, std::size_t width) { return text + std::string(width - text.size(), ' '); }

std::string Record(const std::string& title)
{
    std::string r = "SAUCE00" + Padded(title, 35) + Padded("Author", 20) + Padded("Group", 20) + "20240101";
    r += std::string("\x2c\x01\0\0\x01\x01", 6) + std::string(10, '\0') + std::string(22, ' ');
    return r;
}

const std::string Art(300, 'a');

struct OutsideCase {
    const char* name;
    std::function<void(const fs::path& art)> setup;
    std::function<void(TmuxSession& tmux, const fs::path& art)> act;  // in the browser, up to the quit
    std::string message;                                              // on the screen before the quit
    std::map<std::string, std::string> changes;                       // to the snapshot taken after setup
};

void RunCase(const OutsideCase& c)
{
    SCOPED_TRACE(c.name);
    const SessionDirectory session("outside-writes");
    const fs::path& root = session.path;
    fs::create_directories(root / "art");
    fs::create_directories(root / "outside");
    TempDir::Write((root / "outside" / "precious").string(), "precious bytes");
    c.setup(root / "art");
    const auto own_files = [](TreeSnapshot entries) {
        std::erase_if(entries, [](const auto& entry) { return entry.first[0] == '.'; });
        return entries;
    };
    const TreeSnapshot before = own_files(SnapshotTree(root));
    {
        TmuxSession tmux(root, "xterm-256color", "truecolor");
        tmux.Type("cd art; " + Kelvane + "; echo exit=$?");
        ASSERT_TRUE(RowHas(tmux, 24, "Kelvane v.1.1"));
        tmux.Keys({"Space"});
        ASSERT_TRUE(WaitForBrowserReady(tmux)) << tmux.Screen(true)[23];
        c.act(tmux, root / "art");
        if (!c.message.empty()) {
            EXPECT_TRUE(RowHas(tmux, 24, c.message)) << tmux.History();
        }
        EXPECT_TRUE(tmux.WaitForStill());
        // Any key takes the message away; then Esc quits.
        PressEach(tmux, {"Space"});
        tmux.Keys({"Escape"});
        EXPECT_TRUE(tmux.WaitForText("exit=0")) << tmux.History();
    }
    EXPECT_EQ(own_files(SnapshotTree(root)), WithChanges(before, c.changes));
}

TEST(KelvaneOutsideWrites, WhatAnotherProgramWroteIsNeverUndone)
{
    const std::string tagged = Art + Record("Old title");
    std::string retitled = tagged;
    retitled.replace(Art.size() + 7, 35, std::string("Quillet's title") + std::string(20, '\0'));
    const std::string stem(252, 'L');
    const std::vector<OutsideCase> cases = {
        {"quillet retitles the file while its edit form is open: its Title stays",
         [&](const fs::path& art) {
             TempDir::Write((art / "A.ANS").string(), tagged);
             TempDir::Write((art / "FILE_ID.DIZ").string(), "Quillet's title\r\n");
         },
         [](TmuxSession& tmux, const fs::path& art) {
             MoveTo(tmux, 1, "A.ANS");
             PressEach(tmux, {"Enter", "x"});
             const ProgramRun quillet = RunProgram(QUILLET_PROGRAM, {art.string()});
             EXPECT_EQ(quillet.exit_code, 0) << quillet.out << quillet.err;
             PressEach(tmux, {"Enter", "Enter", "Enter"});
         },
         "File changed, nothing written",
         {{"art/A.ANS", FileEntry(retitled)}}},
        {"a record written over the end of the file while its add form asks: nothing appended",
         [&](const fs::path& art) { TempDir::Write((art / "B.ANS").string(), Art); },
         [&](TmuxSession& tmux, const fs::path& art) {
             MoveTo(tmux, 1, "B.ANS");
             PressEach(tmux, {"Enter", "Enter", "Enter", "Enter"});
             ASSERT_TRUE(tmux.WaitForText("Character - ANSi"));  // the type list, then its fade-in
             ASSERT_TRUE(tmux.WaitForStill());
             tmux.Keys({"Enter"});
             ASSERT_TRUE(tmux.WaitForText("Write Sauce?"));
             std::fstream out(art / "B.ANS", std::ios::in | std::ios::out | std::ios::binary);
             out.seekp(static_cast<std::streamoff>(Art.size() - 128));
             out << Record("Written meanwhile");
             out.close();
             tmux.Keys({"y"});
         },
         "File changed, nothing written",
         {{"art/B.ANS", FileEntry(Art.substr(0, Art.size() - 128) + Record("Written meanwhile"))}}},
        {"the strip of a name of 255 bytes whose NEW name is taken: stripped, the other file kept",
         [&](const fs::path& art) {
             TempDir::Write((art / (stem + "ANS")).string(), tagged);
             TempDir::Write((art / (stem + "NEW")).string(), "someone else's work");
         },
         [&](TmuxSession& tmux, const fs::path&) {
             MoveTo(tmux, 1, stem.substr(0, 12));
             tmux.Keys({"e"});
             ASSERT_TRUE(RowHas(tmux, 24, "File doesn`t contain sauce")) << tmux.History();
         },
         "",
         {{"art/" + stem + "ANS", FileEntry(Art)}}},
    };
    for (const OutsideCase& c : cases) RunCase(c);
}

}  // namespace
