#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>
#include <functional>
#include <string>
#include <thread>

#include "platform/Clock.h"
#include "platform/KeyCodes.h"
#include "platform/TextScreen.h"
#include "platform/VgaReader.h"
#include "platform/Video.h"
#include "platform/audio/ModulePlayer.h"
#include "platform/headless/Headless.h"
#include "screen/ScreenImages.h"
#include "shell/Arguments.h"
#include "shell/Kelvane.h"
#include "shell/ResourceTrailer.h"
#include "tests/ScriptedSession.h"
#include "tests/SmallDisk.h"
#include "tests/TempDir.h"
#include "tests/TreeSnapshot.h"

namespace {

std::string Module() { return TempDir::Read(KELVANE_MODULE); }

bool ShowsImage(const ScreenImage& image)
{
    return std::memcmp(TextMemory, image.bytes, static_cast<std::size_t>(image.rows) * RowBytes) == 0;
}

class KelvaneTest : public ScriptedSessionTest {
protected:
    void SetUp() override
    {
        ScriptedSessionTest::SetUp();
        SetProgramPathForTests(KELVANE_PROGRAM);
    }
    void TearDown() override
    {
        SetProgramPathForTests("");
        unsetenv("SDL_AUDIODRIVER");
        ScriptedSessionTest::TearDown();
    }
    static void WithCard() { setenv("SDL_AUDIODRIVER", "dummy", 1); }
    static void WithoutCard() { setenv("SDL_AUDIODRIVER", "no-such-driver", 1); }
    static void Key(BiosKey key) { headless::QueueKey(key); }
    static void Then(std::function<void()> check) { headless::QueueCheck(std::move(check)); }

    // Runs the whole program; the exit code it ends with.
    static int Run()
    {
        try {
            KelvaneMain();
        } catch (const headless::ProgramEnded& end) {
            return end.exit_code;
        }
        return -1;
    }
    TempDir dir;
};

TEST_F(KelvaneTest, WithoutACardTwoLinesNoModuleFileAndTheExitScreen)
{
    WithoutCard();
    TempDir::Write("art.ans", "x");
    std::string lines;
    Then([&] {
        EXPECT_TRUE(ShowsImage(TitleScreen));
        lines = headless::ConsoleTranscript();
    });
    Key(KeyForChar(' '));  // ends the title
    Then([] { EXPECT_FALSE(std::filesystem::exists("DUZ.MOD")); });
    Key(KeyForChar(27));
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(SoundCard, 0);
    EXPECT_EQ(lines, "Windows_Detected : FALSE\r\nSoundcard_Dectected : FALSE\r\n");
    EXPECT_FALSE(std::filesystem::exists("DUZ.MOD"));
    EXPECT_TRUE(ShowsImage(ExitScreen));
    EXPECT_EQ(headless::DumpText(23, 3), std::string(3 * 81, ' ').replace(80, 1, "\n").replace(161, 1, "\n").replace(242, 1, "\n"));
    EXPECT_EQ(WhereY(), 24);
    EXPECT_EQ(WhereX(), 1);
    EXPECT_TRUE(CursorOf(Vga).shown);  // the cursor is shown again, from scan line 5
    EXPECT_EQ(CursorOf(Vga).first_line, 5);
    EXPECT_EQ(Vga.dac.rgb[7][0], 42);    // and the palette faded in
}

TEST_F(KelvaneTest, WithACardTheModuleFileLivesWhileTheBrowserRuns)
{
    WithCard();
    const std::string module = Module();
    std::string lines;
    Then([&] { lines = headless::ConsoleTranscript(); });
    Key(KeyForChar(' '));
    Then([&] {
        EXPECT_EQ(TempDir::Read("DUZ.MOD"), module);
        EXPECT_EQ(ModuleLoaded, 1);
    });
    Key(KeyForChar(27));
    EXPECT_EQ(Run(), 0);
    EXPECT_NE(SoundCard, 0);
    EXPECT_EQ(lines, "Windows_Detected : FALSE\r\nSoundcard_Dectected : Gravis Ultrasound\r\n");
    EXPECT_FALSE(std::filesystem::exists("DUZ.MOD"));
}

TEST_F(KelvaneTest, ALeftoverModuleIsReusedAndRemoved)
{
    WithCard();
    TempDir::Write("duz.mod", Module());  // an earlier run's, in another letter case
    Key(KeyForChar(' '));
    Then([] { EXPECT_FALSE(std::filesystem::exists("DUZ.MOD")); EXPECT_TRUE(std::filesystem::exists("duz.mod")); });
    Key(KeyForChar(27));
    EXPECT_EQ(Run(), 0);
    EXPECT_FALSE(std::filesystem::exists("duz.mod"));
}

TEST_F(KelvaneTest, AUsersOwnFileOfTheModulesNameIsNeverTouched)
{
    WithCard();
    TempDir::Write("DUZ.MOD", "my own module, not yours");
    std::string used;
    Key(KeyForChar(' '));
    Then([&] {
        used = ModuleFileName;
        EXPECT_EQ(TempDir::Read(used), Module());
    });
    Key(KeyForChar(27));
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(TempDir::Read("DUZ.MOD"), "my own module, not yours");
    EXPECT_NE(used, "DUZ.MOD");
    EXPECT_FALSE(std::filesystem::exists(used));
    struct stat info {};
    EXPECT_NE(stat(used.c_str(), &info), 0);
}

TEST_F(KelvaneTest, AKeyPressedDuringTheStartUpLinesEndsTheTitleAtOnce)
{
    WithoutCard();
    TempDir::Write("a", "x");
    TempDir::Write("b", "x");
    headless::KeyAtTimeUs(50000, ExtendedKey(0x50));  // Down, while the lines are shown
    int64_t browser_at = 0;
    Then([&] { browser_at = headless::VirtualTimeUs(); });
    Key(KeyForChar(27));
    EXPECT_EQ(Run(), 0);
    // 150 ms, three fades of 64 steps of 20 ms around the title, the browser's fade-in of 64 steps of
    // 10 ms: the title did not wait for a key of the script.
    EXPECT_EQ(browser_at, 150000 + 3 * 64 * 20000 + 64 * 10000);
}

TEST_F(KelvaneTest, TheTitleKeyIsNoCommand)
{
    WithoutCard();
    TempDir::Write("victim", "x");
    Key(ExtendedKey(0x50));  // Down ends the title ...
    Key(KeyForChar('d'));    // ... so "d" acts on "..", not on the file
    Key(KeyForChar(27));
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(std::filesystem::exists("victim"));
}

TEST_F(KelvaneTest, EscInAnotherDirectoryRestoresTheStartDirectoryAndRemovesTheModule)
{
    WithCard();
    mkdir("sub", 0755);
    const auto start = std::filesystem::current_path();
    Key(KeyForChar(' '));
    Key(ExtendedKey(0x50));
    Key(KeyForChar(13));  // into sub
    Then([&] {
        EXPECT_EQ(std::filesystem::current_path(), start / "sub");
        EXPECT_TRUE(std::filesystem::exists(start / "DUZ.MOD"));
    });
    Key(KeyForChar(27));
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(std::filesystem::current_path(), start);
    EXPECT_FALSE(std::filesystem::exists(start / "DUZ.MOD"));
}

// "kelvane DIR" from another directory: DIR is the start directory for all of it: the module file, the
// first listing and the way back at the end.
TEST_F(KelvaneTest, ADirectoryArgumentIsTheStartDirectory)
{
    WithCard();
    mkdir("pack", 0755);
    mkdir("pack/sub", 0755);
    TempDir::Write("pack/PIECE.ANS", "x");
    TempDir::Write("HERE.ANS", "x");
    const auto pack = std::filesystem::current_path() / "pack";
    char program[] = "kelvane", directory[] = "pack";
    char* argv[] = {program, directory, nullptr};
    ASSERT_EQ(TakeArguments(2, argv), -1);
    std::string listing;
    Key(KeyForChar(' '));
    Then([&] {
        listing = headless::DumpText(1, 25);
        EXPECT_TRUE(std::filesystem::exists(pack / "DUZ.MOD"));
    });
    Key(ExtendedKey(0x50));
    Key(KeyForChar(13));  // from ".." to "sub", and into it
    Then([&] { EXPECT_EQ(std::filesystem::current_path(), pack / "sub"); });
    Key(KeyForChar(27));
    EXPECT_EQ(Run(), 0);
    EXPECT_NE(listing.find("PIECE.ANS"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("HERE.ANS"), std::string::npos) << listing;
    EXPECT_EQ(std::filesystem::current_path(), pack);
    EXPECT_FALSE(std::filesystem::exists(pack / "DUZ.MOD"));
    EXPECT_FALSE(std::filesystem::exists(pack.parent_path() / "DUZ.MOD"));
}

TEST_F(KelvaneTest, DeletingTheModuleInTheBrowserEndsWithARunTimeErrorAtShutdown)
{
    WithCard();
    TempDir::Write("zz.ans", "x");
    Key(KeyForChar(' '));
    Key(ExtendedKey(0x50));  // "..", DUZ.MOD, zz.ans
    Key(KeyForChar('d'));
    Then([] { EXPECT_FALSE(std::filesystem::exists("DUZ.MOD")); });
    Key(KeyForChar(27));
    testing::internal::CaptureStdout();
    EXPECT_EQ(Run(), 2);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Runtime error 002 at "), std::string::npos) << out;
    EXPECT_FALSE(ShowsImage(ExitScreen));  // it ends faded out, without the exit screen
    EXPECT_EQ(Vga.dac.rgb[7][0], 0);
}

TEST(KelvaneProgram, TheBuiltProgramCarriesTheModuleAsItsOnlyResource)
{
    headless::Install();
    SetProgramPathForTests(KELVANE_PROGRAM);
    EXPECT_EQ(ResourceSize(1), TempDir::Read(KELVANE_MODULE).size());
    EXPECT_EQ(ResourceCount, 1);
    uint8_t* block = LoadResource(1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block), ResourceSize(1)), TempDir::Read(KELVANE_MODULE));
    delete[] block;
    SetProgramPathForTests("");
}

// The module file as a hostile directory or a second instance would meet it. The start directory "start"
// lies in the test's directory beside "outside" and a private "tmp" (TMPDIR); every entry of all three is
// compared before and after, and the module must never remain anywhere.
TEST_F(KelvaneTest, TheModuleFileIsOnlyEverTheProgramsOwn)
{
    struct Row {
        const char* name;
        std::function<void()> setup;   // in "start", before the run
        std::function<void()> during;  // in the browser
        int exit_code;
        std::map<std::string, std::string> changes;  // to the snapshot taken after setup
        bool module_in_start;  // the browser finds DUZ.MOD in the start directory (this run's)
    };
    const std::string module = Module();
    int other_instance = -1;
    const std::vector<Row> rows = {
        {"plain start", [] {}, [] {}, 0, {}, true},
        {"a link planted under the name is never followed", [] { ASSERT_EQ(symlink("../outside/precious", "DUZ.MOD"), 0); },
         [] {}, 0, {}, false},
        {"a dangling link planted under the name", [] { ASSERT_EQ(symlink("../outside/missing", "DUZ.MOD"), 0); }, [] {}, 0, {}, false},
        {"another instance's module, locked, is left to it",
         [&] {
             TempDir::Write("DUZ.MOD", module);
             other_instance = open("DUZ.MOD", O_RDONLY | O_CLOEXEC);
             flock(other_instance, LOCK_EX);
         },
         [] {}, 0, {}, false},
        {"a file the user puts in its place is kept; the program's own is gone: error 2", [] {},
         [] {
             std::filesystem::remove("DUZ.MOD");
             TempDir::Write("DUZ.MOD", "mine");
         },
         2, {{"start/DUZ.MOD", FileEntry("mine")}}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir fresh;
        std::filesystem::create_directories("start");
        std::filesystem::create_directories("outside");
        std::filesystem::create_directories("tmp");
        TempDir::Write("outside/precious", "precious bytes");
        setenv("TMPDIR", (fresh.Path() + "/tmp").c_str(), 1);
        ASSERT_EQ(chdir("start"), 0);
        row.setup();
        const TreeSnapshot before = SnapshotTree(fresh.Path());
        headless::Install();
        WithCard();
        Key(KeyForChar(' '));
        Then([&] {
            EXPECT_EQ(std::filesystem::exists("DUZ.MOD") && TempDir::Read("DUZ.MOD") == module &&
                          ModuleFileName == "DUZ.MOD",
                      row.module_in_start);
            EXPECT_EQ(TempDir::Read(ModuleFileName), module);
            row.during();
        });
        Key(KeyForChar(27));
        testing::internal::CaptureStdout();
        EXPECT_EQ(Run(), row.exit_code);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(SnapshotTree(fresh.Path()), WithChanges(before, row.changes));
        if (other_instance >= 0) close(other_instance);
        other_instance = -1;
        unsetenv("TMPDIR");
        ASSERT_EQ(chdir(fresh.Path().c_str()), 0);
    }
}

// Start-ups where the module file cannot be written whole: nothing of it stays. A directory nobody may
// write (a read-only collection) takes the private file and runs as usual.
TEST_F(KelvaneTest, AModuleFileThatCannotBeWrittenLeavesNothing)
{
    SmallDisk disk(700);
    // Without the small disk the size limit is tried in a directory of the usual kind.
    const TempDir plain;
    const std::string start = disk.Mounted() ? disk.Path() : plain.Path();
    struct Row {
        const char* name;
        bool on_small_disk;
        std::function<void()> prepare;
        rlim_t size_limit;
        int exit_code;
    };
    const std::vector<Row> rows = {
        {"file-size limit below the module", false, [] {}, 20000, 101},
        {"full disk", true,
         [&] {
             std::ofstream filler(disk.Path() + "/filler", std::ios::binary);
             const std::string block(4096, 'z');
             while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) filler.flush();
         },
         RLIM_INFINITY, 101},
        {"read-only directory", true, [&] { ASSERT_TRUE(disk.MakeReadOnly()); }, RLIM_INFINITY, 0},
    };
    bool skipped = false;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.on_small_disk && !disk.Mounted()) {
            skipped = true;
            continue;
        }
        row.prepare();
        ASSERT_EQ(chdir(start.c_str()), 0);
        const TreeSnapshot before = SnapshotTree(start);
        setenv("TMPDIR", dir.Path().c_str(), 1);
        headless::Install();
        WithCard();
        // Only a run that gets past start-up reads keys.
        if (row.exit_code == 0) {
            Key(KeyForChar(' '));
            Then([&] { EXPECT_EQ(TempDir::Read(ModuleFileName), Module()); });
            Key(KeyForChar(27));
        }
        testing::internal::CaptureStdout();
        int code = -1;
        {
            FileSizeLimit limit(row.size_limit);
            code = Run();
        }
        const std::string out = testing::internal::GetCapturedStdout();
        unsetenv("TMPDIR");
        EXPECT_EQ(code, row.exit_code) << out;
        EXPECT_EQ(SnapshotTree(start), before);
        ASSERT_EQ(chdir(dir.Path().c_str()), 0);
        EXPECT_EQ(SnapshotTree(dir.Path()), TreeSnapshot{}) << "the private file is gone too";
        std::error_code ignored;
        std::filesystem::remove(disk.Path() + "/filler", ignored);
    }
    if (skipped) GTEST_SKIP() << "the full-disk and read-only cases: " << disk.WhyNot();
}

// The user gives the module file a record with the form and strips it again: the strip puts a new file
// under the name, and that one is still the program's own, removed at the end as ever.
TEST_F(KelvaneTest, TheModuleFileStrippedByTheProgramIsStillItsOwn)
{
    WithCard();
    const std::string module = Module();
    Key(KeyForChar(' '));
    Key(ExtendedKey(0x50));            // "..", DUZ.MOD
    headless::QueueText("\rA\r\r\r");  // the form: Author "A", Group and Title empty
    Key(KeyForChar(13));               // the type list's first entry
    headless::QueueText("y");
    Then([&] {
        const std::string tagged = TempDir::Read("DUZ.MOD");
        ASSERT_EQ(tagged.size(), module.size() + 128);
        EXPECT_EQ(tagged.substr(0, module.size()), module);
        EXPECT_EQ(tagged.substr(module.size(), 5), "SAUCE");
    });
    headless::QueueText("e");
    Then([&] { EXPECT_EQ(TempDir::Read("DUZ.MOD"), module); });
    Key(KeyForChar(27));
    testing::internal::CaptureStdout();
    const int code = Run();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 0) << out;
    EXPECT_EQ(out, "");
    EXPECT_TRUE(ShowsImage(ExitScreen));
    EXPECT_EQ(SnapshotTree(dir.Path()), TreeSnapshot{});
}

// The module file's private place when the start directory cannot take it (here a user's own DUZ.MOD is
// there): TMPDIR, else /tmp (a directory of the test's here), else no music, said on the start-up lines.
TEST_F(KelvaneTest, TheModuleFileFallsBackToTmpAndWithoutAnyPlaceThereIsNoMusic)
{
    struct Row {
        const char* name;
        const char* tmpdir;      // under the test's directory
        bool fallback_exists;    // the directory standing in for /tmp
        const char* module_dir;  // where the module file lives while the browser runs; "" none
    };
    const Row rows[] = {
        {"TMPDIR names no directory: /tmp", "missing", true, "fallback"},
        {"TMPDIR is a file: /tmp", "afile", true, "fallback"},
        {"TMPDIR empty: /tmp", "", true, "fallback"},
        {"TMPDIR and /tmp both missing: no music", "missing", false, ""},
    };
    const std::string module = Module();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir fresh;
        std::filesystem::create_directories("start");
        TempDir::Write("start/DUZ.MOD", "the user's own");
        TempDir::Write("afile", "a file");
        if (row.fallback_exists) std::filesystem::create_directories("fallback");
        SetFallbackTemporaryDirForTests(fresh.Path() + "/fallback");
        setenv("TMPDIR", (*row.tmpdir == '\0' ? std::string() : fresh.Path() + "/" + row.tmpdir).c_str(), 1);
        const TreeSnapshot before = SnapshotTree(fresh.Path());
        ASSERT_EQ(chdir("start"), 0);
        headless::Install();
        WithCard();
        PlayerLoad("");  // no module loaded, as at a program's start: not the row before's
        std::string lines;
        Then([&] { lines = headless::ConsoleTranscript(); });
        Key(KeyForChar(' '));
        Then([&] {
            if (*row.module_dir == '\0') {
                EXPECT_FALSE(ModuleFileWritten);
                EXPECT_EQ(ModuleLoaded, 0);
            } else {
                EXPECT_EQ(std::filesystem::path(ModuleFileName).parent_path(), fresh.Path() + "/" + row.module_dir);
                EXPECT_EQ(TempDir::Read(ModuleFileName), module);
                EXPECT_EQ(ModuleLoaded, 1);
            }
        });
        Key(KeyForChar(27));
        testing::internal::CaptureStdout();
        const int code = Run();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(code, 0) << out;
        EXPECT_EQ(out, "");
        EXPECT_EQ(lines, std::string("Windows_Detected : FALSE\r\nSoundcard_Dectected : Gravis Ultrasound\r\n") +
                             (*row.module_dir == '\0' ? std::string(NoModulePlaceText) + "\r\n" : ""));
        EXPECT_TRUE(ShowsImage(ExitScreen));
        EXPECT_EQ(SnapshotTree(fresh.Path()), before);
        SetFallbackTemporaryDirForTests("");
        unsetenv("TMPDIR");
        ASSERT_EQ(chdir(fresh.Path().c_str()), 0);
    }
}

// SDL's disk output writes "sdlaudio.raw" into the current directory, the user's art, unless
// SDL_DISKAUDIOFILE names a file: the program gives it a private one in TMPDIR and removes it at the end.
TEST_F(KelvaneTest, TheDiskAudioOutputNeverWritesIntoTheArtDirectory)
{
    struct Row {
        const char* name;
        const char* driver;
        bool user_names_file;
        bool private_file;  // a file of the program's in TMPDIR while it runs
    };
    const Row rows[] = {
        {"disk: a private file, removed", "disk", false, true},
        {"disk in a list of drivers", "no-such-driver,disk", false, true},
        {"disk into the user's own file", "disk", true, false},
        {"another output: no file at all", "dummy", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir fresh;
        std::filesystem::create_directories("start");
        std::filesystem::create_directories("tmp");
        TempDir::Write("start/sdlaudio.raw", "the user's recording");
        setenv("TMPDIR", (fresh.Path() + "/tmp").c_str(), 1);
        if (row.user_names_file) setenv("SDL_DISKAUDIOFILE", (fresh.Path() + "/mine.raw").c_str(), 1);
        const TreeSnapshot before = SnapshotTree(fresh.Path());
        ASSERT_EQ(chdir("start"), 0);
        headless::Install();
        setenv("SDL_AUDIODRIVER", row.driver, 1);
        Key(KeyForChar(' '));
        Then([&] {
            EXPECT_NE(SoundCard, 0);
            int in_tmp = 0;
            for (const auto& entry : std::filesystem::directory_iterator(fresh.Path() + "/tmp"))
                in_tmp += entry.is_regular_file();
            EXPECT_EQ(in_tmp, row.private_file ? 1 : 0);
            // The device writes on its own thread, which a loaded machine may not have run yet.
            if (row.user_names_file) {
                const std::string mine = fresh.Path() + "/mine.raw";
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                std::error_code error;
                while (std::filesystem::file_size(mine, error) == 0 || error) {
                    if (std::chrono::steady_clock::now() > until) break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            }
        });
        Key(KeyForChar(27));
        testing::internal::CaptureStdout();
        const int code = Run();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(code, 0) << out;
        TreeSnapshot after = SnapshotTree(fresh.Path());
        if (row.user_names_file) {
            EXPECT_GT(std::filesystem::file_size(fresh.Path() + "/mine.raw"), 0u);
            after.erase("mine.raw");
        }
        EXPECT_EQ(after, before);
        unsetenv("SDL_DISKAUDIOFILE");
        unsetenv("TMPDIR");
        ASSERT_EQ(chdir(fresh.Path().c_str()), 0);
    }
}

// A TMPDIR given relative to the start directory: both private files (the module's, beside a user's
// DUZ.MOD, and the disk output's) are removed when a signal ends the program in another directory.
TEST_F(KelvaneTest, PrivateFilesInARelativeTmpdirGoWhereverTheProgramEnds)
{
    std::filesystem::create_directories("start/sub");
    std::filesystem::create_directories("tmp");
    TempDir::Write("start/DUZ.MOD", "the user's own");
    const TreeSnapshot before = SnapshotTree(dir.Path());
    setenv("TMPDIR", "../tmp", 1);
    ASSERT_EQ(chdir("start"), 0);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    Key(KeyForChar(' '));
    Then([&] {
        int private_files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path() + "/tmp"))
            private_files += entry.is_regular_file();
        EXPECT_EQ(private_files, 2);
    });
    Key(ExtendedKey(0x50));  // "..", sub, DUZ.MOD
    Key(KeyForChar(13));
    Then([] { RequestEnd(143); });
    Key(KeyForChar(27));
    testing::internal::CaptureStdout();
    EXPECT_EQ(Run(), 143);
    testing::internal::GetCapturedStdout();
    headless::TakeRestOfScript();
    EXPECT_EQ(std::filesystem::current_path().filename(), "sub");
    EXPECT_EQ(SnapshotTree(dir.Path()), before);
    unsetenv("TMPDIR");
    ASSERT_EQ(chdir(dir.Path().c_str()), 0);
}

TEST_F(KelvaneTest, AStartDirectoryRemovedMeanwhileEndsWithError3WithoutTheExitScreen)
{
    WithoutCard();
    std::filesystem::create_directory("start");
    ASSERT_EQ(chdir("start"), 0);
    Key(KeyForChar(' '));
    Key(KeyForChar(13));  // Enter on "..": out of the start directory
    Then([&] { ASSERT_EQ(rmdir((dir.Path() + "/start").c_str()), 0); });
    Key(KeyForChar(27));
    testing::internal::CaptureStdout();
    EXPECT_EQ(Run(), 3);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Runtime error 003 at "), std::string::npos) << out;
    EXPECT_FALSE(ShowsImage(ExitScreen));
    EXPECT_EQ(Vga.dac.rgb[7][0], 0);
    ASSERT_EQ(chdir(dir.Path().c_str()), 0);
}

}  // namespace
