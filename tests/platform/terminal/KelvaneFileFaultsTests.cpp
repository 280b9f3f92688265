// Kelvane in a real terminal against a hostile directory: file-size limits, entries that turn into FIFOs
// or device links before they are viewed, a huge file and a signal; and, as a user who is not root, the
// changes another program makes under the cursor and an environment that leaves no place to write. Each
// run checks the exit code, the terminal modes before and after, and every entry of the directory and of
// a directory beside it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "EndToEnd.h"
#include "Tmux.h"
#include "tests/TreeSnapshot.h"
#include "tests/Unprivileged.h"

namespace fs = std::filesystem;

namespace {

const std::string Kelvane = KELVANE_PROGRAM;



struct FaultCase {
    const char* name;
    std::function<void(const fs::path& dir)> setup;  // "art" is the start directory, "outside" beside it
    std::string prefix;                              // before the program on the command line
    bool reaches_browser;
    std::function<void(TmuxSession& tmux, const fs::path& dir)> act;  // in the browser
    int exit_code;
    std::string message;                          // on the screen at the end
    std::map<std::string, std::string> changes;  // to the snapshot taken after setup
    const UnprivilegedIds* as = nullptr;         // the user kelvane runs as; nullptr: the test's own
};

// A row in a failure's message: its words.
void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

// Each row its own test, so that ctest runs them side by side; named by the words before the colon.
std::string RowName(const testing::TestParamInfo<FaultCase>& row)
{
    std::string name;
    bool word_start = true;
    for (const char* c = row.param.name; *c != '\0' && *c != ':'; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c)) == 0) {
            word_start = word_start || *c != '\'';
            continue;
        }
        name += word_start ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c))) : *c;
        word_start = false;
    }
    return name;
}

void RunCase(const FaultCase& c)
{
    SCOPED_TRACE(c.name);
    const SessionDirectory session("file-faults");
    const fs::path& root = session.path;
    fs::create_directories(root / "art");
    fs::create_directories(root / "outside");
    TempDir::Write((root / "outside" / "precious").string(), "precious bytes");
    c.setup(root);
    if (c.as != nullptr) {
        ASSERT_TRUE(GiveTo(*c.as, root));
    }
    // The shell's own files (its history, a sound server's socket) come in the session's home, the root.
    const auto own_files = [](TreeSnapshot entries) {
        std::erase_if(entries, [](const auto& entry) { return entry.first[0] == '.'; });
        return entries;
    };
    const TreeSnapshot before = own_files(SnapshotTree(root));

    {
        const TerminalModes modes(session);
        TmuxSession tmux(root, "xterm-256color", "truecolor");
        const std::string as = c.as != nullptr ? SetprivPrefix(*c.as) + "env " : "";
        tmux.Type("cd art; " + modes.Around(as + c.prefix + Kelvane));
        if (c.reaches_browser) {
            EXPECT_TRUE(RowHas(tmux, 24, "Kelvane v.1.1"));
            tmux.Keys({"Space"});
            ASSERT_TRUE(WaitForBrowserReady(tmux)) << tmux.Screen(true)[23];
            c.act(tmux, root);
        }
        EXPECT_TRUE(tmux.WaitForText("exit=" + std::to_string(c.exit_code))) << tmux.History() << "\n" << tmux.Screen().size();
        EXPECT_NE(tmux.History().find(c.message), std::string::npos) << tmux.History();
        modes.ExpectAsBefore(tmux);
    }
    // Opened again first: a user who is not root cannot look into a directory a row closed, and the
    // snapshot would stop there.
    std::error_code ignored;
    for (const char* dir : {"art", "art/sub", "outside"})
        fs::permissions(root / dir, fs::perms::owner_all, fs::perm_options::add, ignored);
    EXPECT_EQ(own_files(SnapshotTree(root)), WithChanges(before, c.changes));
}

const std::string Body(5000, 'a');

const FaultCase HostileDirectoryCases[] = {
    {"an append past the file-size limit: error 101, the file as it was",
     [](const fs::path& root) { TempDir::Write((root / "art" / "A.ANS").string(), Body); },
     "prlimit --fsize=5064 ",
     true,
     [](TmuxSession& tmux, const fs::path&) {
         MoveTo(tmux, 1, "A.ANS");
         PressEach(tmux, {"Enter", "Enter", "Enter", "Enter"});
         ASSERT_TRUE(tmux.WaitForText("Character - ANSi"));  // the type list, then its fade-in
         ASSERT_TRUE(tmux.WaitForStill());
         tmux.Keys({"Enter"});
         ASSERT_TRUE(tmux.WaitForText("Write Sauce?"));
         tmux.Keys({"y"});
     },
     101,
     "Runtime error 101 at ",
     {}},
    {"the module past the file-size limit at start-up: error 101, no module file",
     [](const fs::path&) {},
     "SDL_AUDIODRIVER=dummy prlimit --fsize=20000 ",
     false,
     nullptr,
     101,
     "Runtime error 101 at ",
     {}},
    {"a FIFO in place of the file before v: not viewed, the session goes on",
     [](const fs::path& root) { TempDir::Write((root / "art" / "X.ANS").string(), "art"); },
     "",
     true,
     [](TmuxSession& tmux, const fs::path& root) {
         MoveTo(tmux, 1, "X.ANS");
         fs::remove(root / "art" / "X.ANS");
         mkfifo((root / "art" / "X.ANS").c_str(), 0644);
         PressAndLeave(tmux, "v", "File not found");
     },
     0,
     "exit=0",
     {{"art/X.ANS", "other"}}},
    {"a link to /dev/zero in place of the file before v: not viewed, the session goes on",
     [](const fs::path& root) { TempDir::Write((root / "art" / "X.ANS").string(), "art"); },
     "",
     true,
     [](TmuxSession& tmux, const fs::path& root) {
         MoveTo(tmux, 1, "X.ANS");
         fs::remove(root / "art" / "X.ANS");
         fs::create_symlink("/dev/zero", root / "art" / "X.ANS");
         PressAndLeave(tmux, "v", "File not found");
     },
     0,
     "exit=0",
     {{"art/X.ANS", "link -> /dev/zero"}}},
    {"a signal while a 5 GiB file without line ends is read: the end through the exit chain",
     [](const fs::path& root) {
         std::ofstream out(root / "art" / "HUGE.ANS", std::ios::binary);
         out.seekp((std::streamoff{5} << 30) - 1);
         out << 'x';
     },
     "",
     true,
     [](TmuxSession& tmux, const fs::path&) {
         MoveTo(tmux, 1, "HUGE.ANS");
         tmux.Keys({"v"});
         std::this_thread::sleep_for(std::chrono::milliseconds(500));
         kill(tmux.ChildPid(), SIGTERM);
     },
     143,
     "exit=143",
     {}},
};

class KelvaneFileFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(KelvaneFileFaults, HostileDirectoriesInATerminal) { RunCase(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Rows, KelvaneFileFaults, testing::ValuesIn(HostileDirectoryCases), RowName);

// As a user who is not root, since root passes every permission check: another program changes the
// entry under the cursor before the key, or the environment leaves the music no place to be written.
const std::string Record = std::string(200, 'a') + "SAUCE00" + std::string(121, ' ');
void ArtFile(const fs::path& root) { TempDir::Write((root / "art" / "A.ANS").string(), Record); }
void ArtDirectory(const fs::path& root) { fs::create_directories(root / "art" / "sub"); }
void Closed(const fs::path& path) { fs::permissions(path, fs::perms::none); }
void ReadOnly(const fs::path& path)
{
    fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
}
const std::string Nowhere = "/nonexistent-kelvane-" + std::to_string(getpid());

const FaultCase AsUserCases[] = {
    {"a file made read-only, then d: kept",
     ArtFile,
     "",
     true,
     [](TmuxSession& tmux, const fs::path& root) {
         MoveTo(tmux, 1, "A.ANS");
         ReadOnly(root / "art" / "A.ANS");
         PressAndLeave(tmux, "d", "File is read-only");
     },
     0,
     "exit=0",
     {}},
    {"a file made read-only, then e: kept",
     ArtFile,
     "",
     true,
     [](TmuxSession& tmux, const fs::path& root) {
         MoveTo(tmux, 1, "A.ANS");
         ReadOnly(root / "art" / "A.ANS");
         PressAndLeave(tmux, "e", "File is read-only");
     },
     0,
     "exit=0",
     {}},
    {"a file removed, then Enter",
     ArtFile,
     "",
     true,
     [](TmuxSession& tmux, const fs::path& root) {
         MoveTo(tmux, 1, "A.ANS");
         fs::remove(root / "art" / "A.ANS");
         PressAndLeave(tmux, "Enter", "File not found");
     },
     0,
     "exit=0",
     {{"art/A.ANS", ""}}},
    {"a directory closed to the user, then Enter",
     ArtDirectory,
     "",
     true,
     [](TmuxSession& tmux, const fs::path& root) {
         MoveTo(tmux, 1, "sub");
         Closed(root / "art" / "sub");
         PressAndLeave(tmux, "Enter", "Access denied");
     },
     0,
     "exit=0",
     {}},
    {"a directory removed, then Enter",
     ArtDirectory,
     "",
     true,
     [](TmuxSession& tmux, const fs::path& root) {
         MoveTo(tmux, 1, "sub");
         fs::remove(root / "art" / "sub");
         PressAndLeave(tmux, "Enter", "File not found");
     },
     0,
     "exit=0",
     {{"art/sub", ""}}},
    {"d and e on a file in a directory the user may not write: kept",
     [](const fs::path& root) {
         ArtFile(root);
         ReadOnly(root / "art");
     },
     "",
     true,
     [](TmuxSession& tmux, const fs::path&) {
         MoveTo(tmux, 1, "A.ANS");
         tmux.Keys({"d"});
         EXPECT_TRUE(RowHas(tmux, 24, "Status [Access denied")) << tmux.Row(24);
         EXPECT_TRUE(tmux.WaitForStill());
         PressAndLeave(tmux, "e", "Access denied");
     },
     0,
     "exit=0",
     {}},
    {"d and e on another user's file in a shared directory with the sticky bit: kept",
     ArtFile,
     "",
     true,
     [](TmuxSession& tmux, const fs::path& root) {
         // The owner of the directory and of the file: the test's own user, whom the program is not.
         ASSERT_EQ(lchown((root / "art").c_str(), getuid(), getgid()), 0);
         ASSERT_EQ(lchown((root / "art" / "A.ANS").c_str(), getuid(), getgid()), 0);
         fs::permissions(root / "art", fs::perms::all | fs::perms::sticky_bit);
         fs::permissions(root / "art" / "A.ANS", fs::perms::owner_read | fs::perms::owner_write |
                                                     fs::perms::group_read | fs::perms::group_write |
                                                     fs::perms::others_read | fs::perms::others_write);
         MoveTo(tmux, 1, "A.ANS");
         tmux.Keys({"d"});
         EXPECT_TRUE(RowHas(tmux, 24, "Status [Access denied")) << tmux.Row(24);
         EXPECT_TRUE(tmux.WaitForStill());
         PressAndLeave(tmux, "e", "Access denied");
     },
     0,
     "exit=0",
     {}},
    {"a read-only art directory with a card, TMPDIR missing: the music from /tmp",
     [](const fs::path& root) { ReadOnly(root / "art"); },
     "SDL_AUDIODRIVER=dummy TMPDIR=" + Nowhere + " ",
     true,
     [](TmuxSession& tmux, const fs::path&) {
         EXPECT_NE(tmux.History().find("Soundcard_Dectected : Gravis Ultrasound\n"), std::string::npos);
         EXPECT_EQ(tmux.History().find("Music_Module"), std::string::npos);
         tmux.Keys({"Escape"});
     },
     0,
     "exit=0",
     {}},
    {"a read-only art directory with a card, TMPDIR closed to the user: the music from /tmp",
     [](const fs::path& root) {
         ReadOnly(root / "art");
         ReadOnly(root / "outside");
     },
     "SDL_AUDIODRIVER=dummy TMPDIR=../outside ",
     true,
     [](TmuxSession& tmux, const fs::path&) {
         EXPECT_EQ(tmux.History().find("Music_Module"), std::string::npos);
         tmux.Keys({"Escape"});
     },
     0,
     "exit=0",
     {}},
    {"SDL's disk output: nothing written into the art, the user's file of its name kept",
     [](const fs::path& root) {
         TempDir::Write((root / "art" / "sdlaudio.raw").string(), "the user's recording");
         fs::create_directories(root / "tmp");
     },
     "SDL_AUDIODRIVER=disk TMPDIR=../tmp ",
     true,
     [](TmuxSession& tmux, const fs::path& root) {
         int private_files = 0;
         tmux.WaitFor([&](const auto&) {
             private_files = 0;
             for (const auto& entry : fs::directory_iterator(root / "tmp")) private_files += entry.is_regular_file();
             return private_files > 0;
         });
         EXPECT_EQ(private_files, 1) << "the disk output's private file";
         tmux.Keys({"Escape"});
     },
     0,
     "exit=0",
     {}},
};

class KelvaneFileFaultsAsAUser : public testing::TestWithParam<FaultCase> {};

TEST_P(KelvaneFileFaultsAsAUser, ChangesUnderTheCursorAndNoPlaceToWrite)
{
    std::string why;
    const auto user = UnprivilegedUser(&why);
    if (!user) GTEST_SKIP() << "no user but root to run as: " << why;
    FaultCase c = GetParam();
    // Another user's file needs two users: the test's own must be root to hand the rest to another.
    if (std::string(c.name).find("sticky") != std::string::npos && geteuid() != 0)
        GTEST_SKIP() << "another user's file needs the test to run as root";
    c.as = &*user;
    RunCase(c);
}
INSTANTIATE_TEST_SUITE_P(Rows, KelvaneFileFaultsAsAUser, testing::ValuesIn(AsUserCases), RowName);

}  // namespace
