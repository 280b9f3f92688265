// Quillet run as a user runs it: the real program in a fresh directory, every file's bytes compared
// before and after.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/RunProgram.h"
#include "tests/TempDir.h"
#include "tests/TreeSnapshot.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

constexpr std::size_t RecordSize = 128;
constexpr std::size_t TitleOffset = 7;
constexpr std::size_t TitleSize = 35;

ProgramRun RunQuillet(const std::vector<std::string>& args = {}) { return RunProgram(QUILLET_PROGRAM, args); }

const std::string SortedBatch = "Reading File_ID.Diz               : Done.\n"
                                "Reading Filenames                 : Done.\n"
                                "Sorting Filenames                 : Done.\n"
                                "Write Sauce Descriptions to Files : Done.\n";
const std::string UnsortedBatch = "Reading File_ID.Diz               : Done.\n"
                                  "Reading Filenames                 : Done.\n"
                                  "Sorting Filenames                 : Skipped.\n"
                                  "Write Sauce Descriptions to Files : Done.\n";
const std::string Usage = "\nUsage: Quillet [/nosort] [DIRECTORY]\n"
                          "\n"
                          "/nosort - Don`t sort the file list\n"
                          "DIRECTORY - Work in DIRECTORY instead of the current directory\n"
                          "-V, --version - Show the version\n"
                          "/?, -h, --help - Show this text\n";

// A record whose bytes outside ID, Version and Title all differ from their neighbours, so a rewrite that
// touches anything but the Title shows.
std::string Record(const std::string& version = "00")
{
    std::string record(RecordSize, '\0');
    for (std::size_t i = 0; i < RecordSize; ++i) record[i] = static_cast<char>((i * 37 + 11) & 0xFF);
    record.replace(0, 5, "SAUCE");
    record.replace(5, 2, version);
    record.replace(TitleOffset, TitleSize, "OLD TITLE" + std::string(TitleSize - 9, ' '));
    return record;
}

std::string Tagged(const std::string& body = "\x1b[1mART\x1b[0m\r\n", const std::string& version = "00")
{
    return body + Record(version);
}

// The bytes a file should hold after its Title became `line` (followed by zero bytes).
std::string Retitled(std::string bytes, const std::string& line)
{
    std::string title = line;
    title.resize(TitleSize, '\0');
    bytes.replace(bytes.size() - RecordSize + TitleOffset, TitleSize, title);
    return bytes;
}

using Files = std::map<std::string, std::string>;

// Every regular file under the current directory, hidden and read-only ones included, by relative path.
Files Snapshot()
{
    Files files;
    for (const auto& entry : fs::recursive_directory_iterator("."))
        if (entry.is_regular_file())
            files[entry.path().lexically_relative(".").string()] = TempDir::Read(entry.path().string());
    return files;
}

// Files named in `titles` got that line; every other file is byte for byte what it was.
void ExpectFiles(const Files& before, const std::map<std::string, std::string>& titles)
{
    const Files after = Snapshot();
    std::vector<std::string> names_before, names_after;
    for (const auto& [name, bytes] : before) names_before.push_back(name);
    for (const auto& [name, bytes] : after) names_after.push_back(name);
    ASSERT_EQ(names_after, names_before);
    for (const auto& [name, bytes] : before) {
        const auto title = titles.find(name);
        ASSERT_TRUE(title == titles.end() || bytes.size() > RecordSize) << name;
        const std::string expected = title == titles.end() ? bytes : Retitled(bytes, title->second);
        EXPECT_EQ(after.at(name), expected) << name;
    }
    for (const auto& [name, line] : titles) EXPECT_TRUE(before.count(name)) << name << " is not in the fixture";
}

enum class Kind { Plain, ReadOnly, Directory, Fifo };

struct Entry {
    std::string name;
    std::string bytes;
    Kind kind = Kind::Plain;
};

void Create(const Entry& entry)
{
    switch (entry.kind) {
    case Kind::Plain: TempDir::Write(entry.name, entry.bytes); break;
    case Kind::ReadOnly:
        TempDir::Write(entry.name, entry.bytes);
        chmod(entry.name.c_str(), 0444);
        break;
    case Kind::Directory:
        mkdir(entry.name.c_str(), 0755);
        TempDir::Write(entry.name + "/INSIDE.ANS", Tagged());
        break;
    case Kind::Fifo: mkfifo(entry.name.c_str(), 0644); break;
    }
}

struct BatchCase {
    const char* name;
    std::vector<Entry> entries;
    std::map<std::string, std::string> titles;  // file -> the line its Title must hold afterwards
};

TEST(Quillet, BatchCases)
{
    const std::string line40 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd";
    const std::vector<BatchCase> cases = {
        {"empty description: every record gets 35 zero bytes",
         {{"file_id.diz", ""}, {"A.ANS", Tagged()}, {"B.ANS", Tagged()}},
         {{"A.ANS", ""}, {"B.ANS", ""}}},
        {"a 40-character line gives its first 35; the rest is skipped, not the next line",
         {{"file_id.diz", line40 + "\r\nSECOND\r\n"}, {"A.ANS", Tagged()}, {"B.ANS", Tagged()}},
         {{"A.ANS", line40.substr(0, 35)}, {"B.ANS", "SECOND"}}},
        {"a blank line is an empty slot and the next file gets the line after it",
         {{"file_id.diz", "ONE\r\n\r\nTHREE\r\n"}, {"A.ANS", Tagged()}, {"B.ANS", Tagged()}, {"C.ANS", Tagged()}},
         {{"A.ANS", "ONE"}, {"B.ANS", ""}, {"C.ANS", "THREE"}}},
        {"a Ctrl-Z ends the description, in mid-line too",
         {{"file_id.diz", "ONE\r\nTW\x1A" "O\r\nTHREE\r\n"}, {"A.ANS", Tagged()}, {"B.ANS", Tagged()},
          {"C.ANS", Tagged()}},
         {{"A.ANS", "ONE"}, {"B.ANS", "TW"}, {"C.ANS", ""}}},
        {"three records and two lines",
         {{"file_id.diz", "ONE\r\nTWO\r\n"}, {"A.ANS", Tagged()}, {"B.ANS", Tagged()}, {"C.ANS", Tagged()}},
         {{"A.ANS", "ONE"}, {"B.ANS", "TWO"}, {"C.ANS", ""}}},
        {"a line ends at CR, at LF or at CR LF; LF CR is two ends",
         {{"file_id.diz", "CR\rCRLF\r\nLF\nIN LINE\r\n\nAFTER\n\rLAST"}, {"A.ANS", Tagged()}, {"B.ANS", Tagged()},
          {"C.ANS", Tagged()}, {"D.ANS", Tagged()}, {"E.ANS", Tagged()}, {"F.ANS", Tagged()}, {"G.ANS", Tagged()},
          {"H.ANS", Tagged()}},
         {{"A.ANS", "CR"}, {"B.ANS", "CRLF"}, {"C.ANS", "LF"}, {"D.ANS", "IN LINE"}, {"E.ANS", ""}, {"F.ANS", "AFTER"},
          {"G.ANS", ""}, {"H.ANS", "LAST"}}},
        {"a line longer than a Title ending in LF: the rest is skipped, not the next line",
         {{"file_id.diz", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd\nSECOND\n"}, {"A.ANS", Tagged()}, {"B.ANS", Tagged()}},
         {{"A.ANS", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345678"}, {"B.ANS", "SECOND"}}},
        {"text is bytes, written as they stand",
         {{"file_id.diz", "\xDB\xB2\xB1\xB0 \x00\xFF" "caf\xC3\xA9\r\n"s}, {"A.ANS", Tagged()}},
         {{"A.ANS", "\xDB\xB2\xB1\xB0 \x00\xFF" "caf\xC3\xA9"s}}},
        {"a record of 128 bytes alone is no record and uses no line; 129 bytes is",
         {{"file_id.diz", "ONE\r\nTWO\r\n"}, {"A128", Record()}, {"B129", "x" + Record()}, {"C.ANS", Tagged()}},
         {{"B129", "ONE"}, {"C.ANS", "TWO"}}},
        {"files without a record use no line",
         {{"file_id.diz", "ONE\r\nTWO\r\n"}, {"A.TXT", std::string(300, 'a')}, {"B.ANS", Tagged()},
          {"C.TXT", Record() + "trailing"}, {"D.ANS", Tagged()}},
         {{"B.ANS", "ONE"}, {"D.ANS", "TWO"}}},
        {"read-only, hidden, directory and FIFO entries are passed over and use no line",
         {{"file_id.diz", "ONE\r\nTWO\r\n", Kind::ReadOnly}, {"A.ANS", Tagged(), Kind::ReadOnly}, {".B.ANS", Tagged()},
          {"C.ANS", "", Kind::Directory}, {"D.ANS", "", Kind::Fifo}, {"E.ANS", Tagged()}, {"F.ANS", Tagged()}},
         {{"E.ANS", "ONE"}, {"F.ANS", "TWO"}}},
        {"a Version other than 00 is still rewritten, its other bytes unchanged",
         {{"file_id.diz", "ONE\r\n"}, {"A.ANS", Tagged("body", "99")}},
         {{"A.ANS", "ONE"}}},
        {"the description file is listed itself and rewritten when it ends with a record",
         {{"file_id.diz", "ONE\r\nTWO\r\n" + Record()}, {"A.ANS", Tagged()}, {"Z.ANS", Tagged()}},
         // Upper case sorts first; the record's own first 35 bytes were read as the third line.
         {{"A.ANS", "ONE"}, {"Z.ANS", "TWO"}, {"file_id.diz", "SAUCE00OLD TITLE" + std::string(19, ' ')}}},
        {"FILE_ID.DIZ in capitals is the description",
         {{"FILE_ID.DIZ", "ONE\r\n"}, {"A.ANS", Tagged()}},
         {{"A.ANS", "ONE"}}},
        {"of several spellings the first in byte order is the description",
         {{"File_Id.Diz", "MIXED\r\n"}, {"FILE_ID.DIZ", "UPPER\r\n"}, {"file_id.diz.bak", "BACKUP\r\n"},
          {"A.ANS", Tagged()}},
         {{"A.ANS", "UPPER"}}},
        {"the exact name wins over every other spelling",
         {{"FILE_ID.DIZ", "UPPER\r\n"}, {"file_id.diz", "LOWER\r\n"}, {"A.ANS", Tagged()}},
         {{"A.ANS", "LOWER"}}},
        {"names are whole, long ones included",
         {{"file_id.diz", "ONE\r\nTWO\r\n"}, {std::string(200, 'L') + ".ans", Tagged()}, {"M.ANS", Tagged()}},
         {{std::string(200, 'L') + ".ans", "ONE"}, {"M.ANS", "TWO"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        for (const auto& entry : c.entries) Create(entry);
        const Files before = Snapshot();
        const ProgramRun run = RunQuillet();
        EXPECT_EQ(run.out, SortedBatch);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.exit_code, 0);
        ExpectFiles(before, c.titles);
    }
}

// Every argument is an option, compared exactly, or the one directory to work in. Anything else is refused
// before a file is read or written: a mistyped option must never rewrite the titles of the wrong
// directory. The fixture has a batch to do both here and in the directory PACK.
TEST(Quillet, Arguments)
{
    enum class Batch { None, Here, InPack };
    struct ArgCase {
        std::vector<std::string> args;
        int exit_code;
        std::string out;
        std::string err;
        Batch batch;
    };
    const std::string pack = "PACK";
    const auto refused = [](const std::string& why) { return "quillet: " + why + "\n" + Usage; };
    const std::string version = "quillet 1.1\n";
    std::vector<ArgCase> cases = {
        {{}, 0, SortedBatch, "", Batch::Here},
        {{"/nosort"}, 0, UnsortedBatch, "", Batch::Here},
        {{"/?"}, 0, Usage, "", Batch::None},
        {{"-h"}, 0, Usage, "", Batch::None},
        {{"--help"}, 0, Usage, "", Batch::None},
        {{"/?", "/nosort"}, 0, Usage, "", Batch::None},
        {{"/nosort", "/?"}, 0, Usage, "", Batch::None},
        {{"MISSING", "--help"}, 0, Usage, "", Batch::None},
        {{"-V"}, 0, version, "", Batch::None},
        {{"--version"}, 0, version, "", Batch::None},
        {{"PACK"}, 0, SortedBatch, "", Batch::InPack},
        {{"/nosort", "PACK"}, 0, UnsortedBatch, "", Batch::InPack},
        {{"PACK", "/nosort"}, 0, UnsortedBatch, "", Batch::InPack},
        {{"PACK/"}, 0, SortedBatch, "", Batch::InPack},
        {{"MISSING"}, 2, "", refused("MISSING: No such file or directory"), Batch::None},
        {{"/some/pack"}, 2, "", refused("/some/pack: No such file or directory"), Batch::None},
        {{"NOTES.TXT"}, 2, "", refused("NOTES.TXT: Not a directory"), Batch::None},
        {{""}, 2, "", refused(": No such file or directory"), Batch::None},
        {{"/NOSORT"}, 2, "", refused("/NOSORT: No such file or directory"), Batch::None},
        {{"/nosorts"}, 2, "", refused("/nosorts: No such file or directory"), Batch::None},
        {{"nosort"}, 2, "", refused("nosort: No such file or directory"), Batch::None},
        {{"/h"}, 2, "", refused("/h: No such file or directory"), Batch::None},
        {{"PACK", "/?x"}, 2, "", refused("one directory at most"), Batch::None},
        {{"PACK", "PACK"}, 2, "", refused("one directory at most"), Batch::None},
        {{"-x"}, 2, "", refused("unknown option -x"), Batch::None},
        {{"--nosort"}, 2, "", refused("unknown option --nosort"), Batch::None},
        {{"-"}, 2, "", refused("unknown option -"), Batch::None},
        {{"PACK", "-v"}, 2, "", refused("unknown option -v"), Batch::None},
        {{"\x1b]2;owned\x07\\"}, 2, "", refused("\\x1b]2;owned\\x07\\\\: No such file or directory"), Batch::None},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& arg : c.args) shown += "[" + arg + "]";
        SCOPED_TRACE("arguments " + shown);
        TempDir dir;
        TempDir::Write("file_id.diz", "ONE\r\n");
        TempDir::Write("A.ANS", Tagged());
        TempDir::Write("NOTES.TXT", "a few words\r\n");
        mkdir("PACK", 0755);
        TempDir::Write("PACK/FILE_ID.DIZ", "PACKED\r\n");
        TempDir::Write("PACK/B.ANS", Tagged());
        const Files before = Snapshot();
        const ProgramRun run = RunQuillet(c.args);
        EXPECT_EQ(run.exit_code, c.exit_code);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
        switch (c.batch) {
        case Batch::None: ExpectFiles(before, {}); break;
        case Batch::Here: ExpectFiles(before, {{"A.ANS", "ONE"}}); break;
        case Batch::InPack: ExpectFiles(before, {{"PACK/B.ANS", "PACKED"}}); break;
        }
    }
}

// A directory named by its whole path, from a current directory that holds no description at all.
TEST(Quillet, RunsInTheDirectoryGivenFromElsewhere)
{
    TempDir pack;
    TempDir::Write("File_Id.Diz", "FIRST\r\nSECOND\r\n");
    TempDir::Write("b.ans", Tagged());
    TempDir::Write("a.ans", Tagged());
    const Files before = Snapshot();
    const std::string pack_path = pack.Path();
    {
        TempDir elsewhere;
        const ProgramRun run = RunQuillet({pack_path});
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.out, SortedBatch);
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(Snapshot().empty());
    }
    ExpectFiles(before, {{"a.ans", "FIRST"}, {"b.ans", "SECOND"}});
}

// The messages are the user's only account of the batch: when they cannot be written, the run must not
// end as a success. The batch itself still runs to its end.
TEST(Quillet, OutputThatCannotBeWrittenEndsWithExitCode1)
{
    TempDir dir;
    TempDir::Write("file_id.diz", "ONE\r\n");
    TempDir::Write("A.ANS", Tagged());
    const Files before = Snapshot();
    const ProgramRun batch = RunProgram(QUILLET_PROGRAM, {}, {}, "/dev/full");
    EXPECT_EQ(batch.exit_code, 1);
    EXPECT_EQ(batch.err, "quillet: standard output: No space left on device\n");
    ExpectFiles(before, {{"A.ANS", "ONE"}});
    for (const char* option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        const ProgramRun run = RunProgram(QUILLET_PROGRAM, {option}, {}, "/dev/full");
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.err, "quillet: standard output: No space left on device\n");
    }
}

TEST(Quillet, WithoutDescriptionFileEndsWithError2AfterTheLabel)
{
    for (const char* decoy : {"", "file_id.di", "file_id.diz.bak", "xfile_id.diz"}) {
        SCOPED_TRACE(std::string("beside ") + decoy);
        TempDir dir;
        TempDir::Write("A.ANS", Tagged());
        if (*decoy != '\0') TempDir::Write(decoy, "ONE\r\n");
        const Files before = Snapshot();
        const ProgramRun run = RunQuillet();
        EXPECT_TRUE(std::regex_match(run.out, std::regex("Reading File_ID\\.Diz               : "
                                                         "Runtime error 002 at [0-9A-F]{4}:[0-9A-F]{4}\\.\n")))
            << run.out;
        EXPECT_EQ(run.exit_code, 2);
        ExpectFiles(before, {});
    }
}

// A description that is no disk file (a FIFO nobody writes, a link to an endless device) cannot be
// opened: the run-time error at once instead of a wait or an endless read, and nothing is touched.
TEST(Quillet, ADescriptionThatIsNoDiskFileEndsWithError5AfterTheLabel)
{
    struct Row {
        const char* name;
        std::function<void()> make;
        int error;
    };
    // Links named file_id.diz are not read at all (LinksNeverCarryDataInOrOutOfTheDirectory).
    const Row rows[] = {
        {"FIFO", [] { mkfifo("file_id.diz", 0644); }, 5},
        {"FIFO in capitals", [] { mkfifo("FILE_ID.DIZ", 0644); }, 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        TempDir::Write("A.ANS", Tagged());
        row.make();
        const Files before = Snapshot();
        const ProgramRun run = RunQuillet();
        char expected[80];
        std::snprintf(expected, sizeof expected, "Reading File_ID\\.Diz               : Runtime error %03d at ", row.error);
        EXPECT_TRUE(std::regex_search(run.out, std::regex(std::string("^") + expected))) << run.out;
        EXPECT_EQ(run.exit_code, row.error);
        ExpectFiles(before, {});
    }
}

// A pack from the net may carry links: its description linked to a private file would send that file's
// lines out in the Titles, a listed piece linked out of the directory would have a file elsewhere
// rewritten. Neither is followed; every entry of the pack and of the directory beside it is checked.
TEST(Quillet, LinksNeverCarryDataInOrOutOfTheDirectory)
{
    const std::string refused = "Reading File_ID.Diz               : Not read: a symbolic link.\n";
    struct Row {
        const char* name;
        std::function<void()> make;  // in the pack, with ../outside beside it
        std::string out;
        int exit_code;
        std::map<std::string, std::string> titles;  // pack file -> its new Title
    };
    const auto link = [](const char* target, const char* name) { ASSERT_EQ(symlink(target, name), 0); };
    const auto description = [] { TempDir::Write("FILE_ID.DIZ", "ONE\r\nTWO\r\n"); };
    const Row rows[] = {
        {"description linked to a private file outside",
         [&] { link("../outside/secret", "FILE_ID.DIZ"); },
         refused,
         2,
         {}},
        {"description linked to a file inside",
         [&] {
             TempDir::Write("lines.txt", "ONE\r\n");
             link("lines.txt", "file_id.diz");
         },
         refused,
         2,
         {}},
        {"description a dangling link", [&] { link("nowhere", "file_id.diz"); }, refused, 2, {}},
        {"description linked to /dev/zero", [&] { link("/dev/zero", "file_id.diz"); }, refused, 2, {}},
        {"description linked to /dev/zero, in capitals", [&] { link("/dev/zero", "FILE_ID.DIZ"); }, refused, 2, {}},
        {"description linked to a FIFO",
         [&] {
             mkfifo("pipe", 0644);
             link("pipe", "file_id.diz");
         },
         refused,
         2,
         {}},
        {"a piece linked to a file outside: passed over, uses up no line",
         [&] {
             description();
             link("../outside/OUTSIDE.ANS", "LINK.ANS");
         },
         SortedBatch,
         0,
         {{"A.ANS", "ONE"}, {"Z.ANS", "TWO"}}},
        {"a piece linked to a file inside: that file gets one line, under its own name",
         [&] {
             description();
             link("Z.ANS", "B.ANS");
         },
         SortedBatch,
         0,
         {{"A.ANS", "ONE"}, {"Z.ANS", "TWO"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir root;
        fs::create_directory("outside");
        TempDir::Write("outside/secret", "machine example.org login me password hunter2\n");
        TempDir::Write("outside/OUTSIDE.ANS", Tagged());
        fs::create_directory("pack");
        fs::current_path("pack");
        TempDir::Write("A.ANS", Tagged());
        TempDir::Write("Z.ANS", Tagged());
        row.make();
        const TreeSnapshot before = SnapshotTree(root.Path());
        const ProgramRun run = RunQuillet();
        EXPECT_EQ(run.out, row.out);
        EXPECT_EQ(run.exit_code, row.exit_code);
        EXPECT_EQ(run.err,
                  row.exit_code == 2 ? "quillet: the description file is a symbolic link: nothing written\n" : "");
        std::map<std::string, std::string> changes;
        for (const auto& [name, line] : row.titles)
            changes["pack/" + name] = FileEntry(Retitled(Tagged(), line));  // both pieces are Tagged()
        EXPECT_EQ(SnapshotTree(root.Path()), WithChanges(before, changes));
        fs::current_path(root.Path());
    }
}

// A reader that went away before the batch (`quillet | true`, `| head -1`): the batch still runs to its
// end, and the lost messages make the exit status 1, whatever the shell left SIGPIPE set to.
TEST(Quillet, AClosedOutputPipeNeitherStopsTheBatchNorPassesForSuccess)
{
    struct Row {
        std::vector<std::string> args;
        bool batch;
    };
    const Row rows[] = {{{}, true}, {{"--help"}, false}, {{"--version"}, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args.empty() ? "no argument" : row.args[0]);
        TempDir dir;
        TempDir::Write("file_id.diz", "ONE\r\nTWO\r\nTHREE\r\n");
        for (const char* name : {"A.ANS", "B.ANS", "C.ANS"}) TempDir::Write(name, Tagged());
        const Files before = Snapshot();
        const ProgramRun run = RunProgramIntoClosedPipe(QUILLET_PROGRAM, row.args);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.err, "quillet: standard output: Broken pipe\n");
        if (row.batch)
            ExpectFiles(before, {{"A.ANS", "ONE"}, {"B.ANS", "TWO"}, {"C.ANS", "THREE"}});
        else
            ExpectFiles(before, {});
    }
}

// A file-size limit that falls inside a record: the rewrite fails part-way, the record is put back as it
// was, and the batch ends with run-time error 101 instead of being killed by SIGXFSZ half-written.
TEST(Quillet, ARewriteStoppedByTheFileSizeLimitLeavesTheRecordAsItWas)
{
    if (!fs::exists("/usr/bin/prlimit")) GTEST_SKIP() << "prlimit (util-linux) is not installed";
    TempDir dir;
    TempDir::Write("file_id.diz", "LINE ONE\n");
    TempDir::Write("A.ANS", Tagged(std::string(4800, 'a')));
    const Files before = Snapshot();
    const ProgramRun run = RunProgram("/usr/bin/prlimit", {"--fsize=4900", QUILLET_PROGRAM});
    EXPECT_EQ(run.exit_code, 101) << run.out << run.err;
    EXPECT_NE(run.out.find("Write Sauce Descriptions to Files : Runtime error 101 at "), std::string::npos) << run.out;
    ExpectFiles(before, {});
}

std::string Numbered(const char* format, int n)
{
    char text[32];
    std::snprintf(text, sizeof text, format, n);
    return text;
}

// The plain files of the current directory in the order the file system's directory search gives them.
std::vector<std::string> SearchOrder(const std::vector<std::string>& wanted)
{
    std::vector<std::string> names;
    DIR* dir = opendir(".");
    while (const dirent* entry = readdir(dir))
        if (std::find(wanted.begin(), wanted.end(), entry->d_name) != wanted.end()) names.push_back(entry->d_name);
    closedir(dir);
    return names;
}

// With more files and lines than the tables hold: the first 100 files of the order in force get the
// first 100 lines, the rest keep their bytes. Without "/nosort" the order is the names' byte order,
// with it the directory search's.
TEST(Quillet, OrderAndTableLimits)
{
    struct OrderCase {
        const char* name;
        int files;
        int lines;
        bool sorted;
        int read_only_every = 0;  // every n-th name read-only: passed over, the names behind move up
    };
    for (const auto& c : {OrderCase{"a few files, sorted", 30, 30, true},
                          OrderCase{"a few files, unsorted", 30, 30, false},
                          OrderCase{"more than the tables hold, sorted", 250, 130, true},
                          OrderCase{"more than the tables hold, unsorted", 250, 130, false},
                          OrderCase{"read-only files among more than the tables hold, sorted", 450, 130, true, 3},
                          OrderCase{"read-only files among more than the tables hold, unsorted", 450, 130, false, 3}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<std::string> names;
        for (int i = 1; i <= c.files; ++i) names.push_back(Numbered("F%03d.ANS", i));
        // Created out of order, so neither creation order nor byte order is the search order by chance.
        std::vector<std::string> created = names;
        std::shuffle(created.begin(), created.end(), std::mt19937(7));
        for (const auto& name : created) TempDir::Write(name, Tagged(name + "\r\n"));
        std::set<std::string> read_only;
        for (int i = c.read_only_every; i > 0 && i <= c.files; i += c.read_only_every) {
            read_only.insert(names[i - 1]);
            chmod(names[i - 1].c_str(), 0444);
        }
        std::string description;
        for (int i = 1; i <= c.lines; ++i) description += Numbered("LINE %03d\r\n", i);
        TempDir::Write("file_id.diz", description);

        // The description file is a plain file too: it takes a place in the list but, without a record,
        // no line.
        std::vector<std::string> listed = names;
        listed.push_back("file_id.diz");
        const std::vector<std::string> search = SearchOrder(listed);
        ASSERT_EQ(search.size(), listed.size());
        ASSERT_NE(search, listed) << "the file system returned the names in byte order; the order is not shown";
        std::vector<std::string> order;
        for (const auto& name : c.sorted ? listed : search)
            if (!read_only.count(name)) order.push_back(name);
        std::map<std::string, std::string> titles;
        int given = 0;
        for (std::size_t k = 0; k < order.size() && k < 100; ++k)
            if (order[k] != "file_id.diz") {
                ++given;
                titles[order[k]] = given <= c.lines ? Numbered("LINE %03d", given) : "";
            }

        const Files before = Snapshot();
        const ProgramRun run = RunQuillet(c.sorted ? std::vector<std::string>{} : std::vector<std::string>{"/nosort"});
        EXPECT_EQ(run.out, c.sorted ? SortedBatch : UnsortedBatch);
        EXPECT_EQ(run.exit_code, 0);
        ExpectFiles(before, titles);
    }
}

// A real description from the repository's test data (tests/data/PROVENANCE.md).
std::string DataFile(const std::string& name)
{
    const std::string bytes = TempDir::Read(std::string(KELVANE_TEST_DATA) + "/" + name);
    EXPECT_FALSE(bytes.empty()) << "tests/data/" << name << " is missing";
    return bytes;
}

// A real description with line feeds alone, as Linux keeps it, and the same with CR LF line ends as a
// DOS pack has it: both give the same lines, cut at 35 characters.
TEST(Quillet, RealDescriptions)
{
    const std::string unix_diz = DataFile("FILE_ID.DIZ");
    ASSERT_EQ(unix_diz.find_first_of(std::string("\r\x1A", 2)), std::string::npos);
    std::vector<std::string> lines;
    std::string dos_diz;
    for (std::size_t at = 0; at < unix_diz.size();) {
        const std::size_t end = unix_diz.find('\n', at);
        ASSERT_NE(end, std::string::npos) << "every line ends in a line feed";
        lines.push_back(unix_diz.substr(at, end - at));
        dos_diz += lines.back() + "\r\n";
        at = end + 1;
    }
    ASSERT_GT(lines.size(), 2u);
    ASSERT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.size() > 35; }));

    const struct {
        const char* name;
        const char* file;  // the description's name as the pack spells it
        const std::string& diz;
    } cases[] = {{"CR LF lines, some longer than a Title", "FILE_ID.DIZ", dos_diz},
                 {"line feeds alone", "File_ID.DIZ", unix_diz}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        TempDir::Write(c.file, c.diz);
        std::map<std::string, std::string> titles;
        for (std::size_t k = 0; k <= lines.size(); ++k) {
            const std::string name = Numbered("ART%02d.ANS", static_cast<int>(k) + 1);
            TempDir::Write(name, Tagged());
            titles[name] = k < lines.size() ? lines[k].substr(0, 35) : "";
        }
        const Files before = Snapshot();
        const ProgramRun run = RunQuillet();
        EXPECT_EQ(run.out, SortedBatch);
        EXPECT_EQ(run.exit_code, 0);
        ExpectFiles(before, titles);
    }
}

// The tool run from its own directory: Linux will not open a running program for writing, so its own
// file counts as read-only and is passed over instead of ending the batch half-way.
TEST(Quillet, RunInItsOwnDirectoryPassesOverItself)
{
    TempDir dir;
    fs::copy_file(QUILLET_PROGRAM, "quillet");
    fs::permissions("quillet", fs::perms::owner_all, fs::perm_options::add);
    TempDir::Write("file_id.diz", "ONE\r\nTWO\r\n");
    TempDir::Write("A.ANS", Tagged());
    TempDir::Write("z.ans", Tagged());
    const Files before = Snapshot();
    const ProgramRun run = RunProgram(dir.Path() + "/quillet", {});
    EXPECT_EQ(run.out, SortedBatch);
    EXPECT_EQ(run.exit_code, 0);
    ExpectFiles(before, {{"A.ANS", "ONE"}, {"z.ans", "TWO"}});
}

std::string LastRecord(const std::string& bytes) { return bytes.size() < RecordSize ? "" : bytes.substr(bytes.size() - RecordSize); }

uint32_t Number(const std::string& record, std::size_t offset, std::size_t size)
{
    uint32_t value = 0;
    for (std::size_t i = size; i-- > 0;) value = value << 8 | static_cast<uint8_t>(record[offset + i]);
    return value;
}

TEST(Quillet, ShippedProgramEndsWithItsOwnRecord)
{
    const std::string program = TempDir::Read(QUILLET_PROGRAM);
    ASSERT_GT(program.size(), RecordSize);
    const std::string record = LastRecord(program);
    EXPECT_EQ(record.substr(0, 7), "SAUCE00");
    EXPECT_EQ(record.substr(7, 9), "Quillet v");
    EXPECT_EQ(record.substr(42, 20), "Kelvane developers  ");
    EXPECT_TRUE(std::regex_match(record.substr(82, 8), std::regex("(19|20)[0-9]{2}(0[1-9]|1[0-2])(0[1-9]|[12][0-9]|3[01])")))
        << record.substr(82, 8);
    EXPECT_EQ(Number(record, 90, 4), program.size() - RecordSize);
    EXPECT_EQ(Number(record, 94, 1), 8u);
    EXPECT_EQ(Number(record, 95, 1), 0u);
    EXPECT_EQ(record.substr(96, 10), std::string(10, '\0'));
    EXPECT_EQ(record.substr(106, 22), std::string(22, ' '));
    // Exactly one record: the linked program itself does not end with one.
    EXPECT_NE(LastRecord(program.substr(0, program.size() - RecordSize)).substr(0, 5), "SAUCE");
}

// The build step: the date from SOURCE_DATE_EPOCH, and a second run over the same file replaces its own
// record instead of adding another.
TEST(SauceAppend, ReproducibleDateAndOneRecordPerFile)
{
    struct DateCase {
        const char* epoch;
        const char* date;
    };
    for (const auto& c : {DateCase{"0", "19700101"}, DateCase{"1700000000", "20231114"},
                          DateCase{"951782400", "20000229"}}) {
        SCOPED_TRACE(c.epoch);
        TempDir dir;
        const std::string body = "\x7f" "ELF body of a program\r\n";
        TempDir::Write("prog", body);
        const std::vector<std::string> args = {dir.Path() + "/prog", "Tool v1.0", "Someone", "Group", "8", "0"};
        const std::vector<std::string> env = {std::string("SOURCE_DATE_EPOCH=") + c.epoch};
        ASSERT_EQ(RunProgram(SAUCE_APPEND_PROGRAM, args, env).exit_code, 0);
        const std::string once = TempDir::Read("prog");
        ASSERT_EQ(RunProgram(SAUCE_APPEND_PROGRAM, args, env).exit_code, 0);
        EXPECT_EQ(TempDir::Read("prog"), once);

        std::string expected = "SAUCE00";
        expected += "Tool v1.0" + std::string(26, ' ');
        expected += "Someone" + std::string(13, ' ');
        expected += "Group" + std::string(15, ' ');
        expected += c.date;
        expected += std::string("\x18\0\0\0\x08\0", 6) + std::string(10, '\0') + std::string(22, ' ');
        EXPECT_EQ(once, body + expected);
    }
}

}  // namespace
