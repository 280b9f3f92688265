#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "platform/Dos.h"
#include "platform/RunTime.h"
#include "tests/TempDir.h"

namespace {

std::set<std::string> SearchAll(const std::string& mask, uint16_t attr)
{
    std::set<std::string> names;
    SearchRec rec;
    for (DosError e = DosFindFirst(mask, attr, rec); e == 0; e = DosFindNext(rec)) names.insert(rec.Name);
    DosFindClose(rec);
    return names;
}

TEST(Dos, AttributesFollowTheLinuxMapping)
{
    TempDir dir;
    dir.Write("plain.ans", "x");
    dir.Write("locked.ans", "x");
    chmod("locked.ans", 0444);
    dir.Write(".hidden", "x");
    mkdir("sub", 0755);
    mkdir("closed", 0000);
    ASSERT_EQ(symlink("nowhere", "dangling"), 0);
    ASSERT_EQ(symlink("plain.ans", "link.ans"), 0);
    mkfifo("pipe", 0644);

    struct Row {
        const char* name;
        uint16_t attr;
        DosError error;
    };
    const bool root = geteuid() == 0;  // root may enter any directory
    const Row rows[] = {
        {"plain.ans", 0x20, 0}, {"locked.ans", 0x21, 0}, {".hidden", 0x02, 0},  {"sub", 0x10, 0},
        {"closed", static_cast<uint16_t>(root ? 0x10 : 0x11), 0}, {"dangling", 0, 2}, {"link.ans", 0x20, 0},
        {"pipe", 0x04, 0}, {"missing", 0, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        uint16_t attr = 0xFFFF;
        EXPECT_EQ(DosGetAttr(row.name, attr), row.error);
        EXPECT_EQ(attr, row.attr);
    }
    chmod("closed", 0755);
}

TEST(Dos, RunningProgramIsReadOnly)
{
    uint16_t attr = 0;
    ASSERT_EQ(DosGetAttr("/proc/self/exe", attr), 0);
    EXPECT_EQ(attr, 0x21);
}

TEST(Dos, SearchReturnsFilesAndDirectoriesButNeverHiddenOnes)
{
    TempDir dir;
    dir.Write("A.ANS", "x");
    dir.Write("b", "x");
    dir.Write(".secret", "x");
    mkdir("DIR", 0755);
    EXPECT_EQ(SearchAll("./*.*", 0x10), (std::set<std::string>{".", "..", "A.ANS", "b", "DIR"}));
    EXPECT_EQ(SearchAll("./*.*", 0x00), (std::set<std::string>{"A.ANS", "b"}));
    EXPECT_EQ(SearchAll("./*.ANS", 0x10), (std::set<std::string>{"A.ANS"}));
    EXPECT_EQ(SearchAll("./?", 0x00), (std::set<std::string>{"b"}));
}

TEST(Dos, RootHasNoParentEntry)
{
    const auto names = SearchAll("/*.*", 0x10);
    EXPECT_EQ(names.count(".."), 0u);
    EXPECT_EQ(names.count("."), 1u);
}

TEST(Dos, EmptySearchReportsFileNotFound)
{
    TempDir dir;
    SearchRec rec;
    EXPECT_EQ(DosFindFirst("./*.zip", 0x10, rec), dos_error::FileNotFound);
    EXPECT_EQ(DosFindFirst("./nodir/*.*", 0x10, rec), dos_error::PathNotFound);
}

TEST(Dos, FileServicesReportDosErrorCodes)
{
    TempDir dir;
    DosFile file;
    EXPECT_EQ(DosOpen(file, "missing", OpenMode::ReadWrite), dos_error::FileNotFound);
    EXPECT_EQ(DosOpen(file, "nodir/x", OpenMode::ReadWrite), dos_error::FileNotFound);
    mkdir("sub", 0755);
    EXPECT_EQ(DosOpen(file, "sub", OpenMode::ReadWrite), dos_error::AccessDenied);
    ASSERT_EQ(DosCreate(file, "new.bin"), 0);
    uint32_t done = 0;
    EXPECT_EQ(DosWrite(file, "hello", 5, done), 0);
    EXPECT_EQ(done, 5u);
    int64_t size = 0;
    EXPECT_EQ(DosFileSize(file, size), 0);
    EXPECT_EQ(size, 5);
    EXPECT_EQ(DosSeek(file, 1), 0);
    char buffer[8] = {};
    EXPECT_EQ(DosRead(file, buffer, 8, done), 0);
    EXPECT_EQ(done, 4u);
    EXPECT_EQ(std::string(buffer, 4), "ello");
    EXPECT_EQ(DosClose(file), 0);
    EXPECT_EQ(DosClose(file), dos_error::InvalidHandle);
    EXPECT_EQ(DosRename("new.bin", "sub"), dos_error::AccessDenied);  // never onto an existing name
    EXPECT_EQ(DosDelete("sub"), dos_error::AccessDenied);
    EXPECT_EQ(DosDelete("missing"), dos_error::FileNotFound);
    EXPECT_EQ(DosChDir("missing"), dos_error::PathNotFound);
}

TEST(DosDeath, CheckedReadEndsWithError100OnAShortRead)
{
    TempDir dir;
    dir.Write("short", "abc");
    EXPECT_EXIT(
        {
            SetTerminator(nullptr);
            DosFile file;
            DosOpen(file, "short", OpenMode::Read);
            char buffer[4];
            CheckRead(file, buffer, 4);
        },
        ::testing::ExitedWithCode(100), "");
}

}  // namespace
