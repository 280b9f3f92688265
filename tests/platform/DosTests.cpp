/*
 * Tests the DOS-style file layer against real Linux files: attributes, directory searches, open,
 * read, write, copy, lock and delete, and the DOS error number that each failure turns into. Tests
 * that need files work inside a TempDir through relative names, so the process's working directory
 * is shared state that a test must keep track of. Handles are opened, used and closed explicitly,
 * and results are checked through both the layer itself and plain system calls.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "platform/Dos.h"
#include "platform/DosSafeFile.h"
#include "platform/RunTime.h"
#include "tests/TempDir.h"

namespace {

// Runs one search from first match to close and gathers the names in a set, because a directory
// yields its entries in no fixed order. A non-zero code ends the loop, so an error looks the same
// as the end of the list, and a failed first call gives an empty set.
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
    // Attributes are sums of bits: 20h for a plain file, 01h for one the user cannot write, so
    // mode 0444 gives 21h. A directory is 10h and a closed one 11h. A leading dot gives 02h alone,
    // a FIFO 04h. Links are followed, so a dangling one fails like a missing file.
    const Row rows[] = {
        {"plain.ans", 0x20, 0}, {"locked.ans", 0x21, 0}, {".hidden", 0x02, 0},  {"sub", 0x10, 0},
        {"closed", static_cast<uint16_t>(root ? 0x10 : 0x11), 0}, {"dangling", 0, 2}, {"link.ans", 0x20, 0},
        {"pipe", 0x04, 0}, {"missing", 0, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Starting from FFFFh shows that a failed call also writes the attribute: the rows with
        // error 2 expect 0, not the old value.
        uint16_t attr = 0xFFFF;
        EXPECT_EQ(DosGetAttr(row.name, attr), row.error);
        EXPECT_EQ(attr, row.attr);
    }
    // With mode 0000 an ordinary user cannot list the directory, which a recursive clean-up has to
    // do.
    chmod("closed", 0755);
}

TEST(Dos, RunningProgramIsReadOnly)
{
    uint16_t attr = 0;
    ASSERT_EQ(DosGetAttr("/proc/self/exe", attr), 0);
    // Linux refuses to open a running executable for writing, so the read-only bit is expected
    // even where the file's mode would allow writing.
    EXPECT_EQ(attr, 0x21);
}

TEST(Dos, SearchReturnsFilesAndDirectoriesButNeverHiddenOnes)
{
    TempDir dir;
    dir.Write("A.ANS", "x");
    dir.Write("b", "x");
    dir.Write(".secret", "x");
    mkdir("DIR", 0755);
    // Attribute 10h adds directories to the files, it does not select them alone. The mask *.*
    // also matches names without a dot, such as b and DIR.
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
    // A search tells an empty result from a missing directory, while DosOpen reports FileNotFound
    // for both cases.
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
    // After the seek to 1, four of the five bytes remain. Asking for 8 is no error at this level:
    // the call returns 0 and the count says 4, so callers must look at the count.
    EXPECT_EQ(DosRead(file, buffer, 8, done), 0);
    EXPECT_EQ(done, 4u);
    EXPECT_EQ(std::string(buffer, 4), "ello");
    EXPECT_EQ(DosClose(file), 0);
    // The first close gives up the handle, so a second one reports an error.
    EXPECT_EQ(DosClose(file), dos_error::InvalidHandle);
    EXPECT_EQ(DosRename("new.bin", "sub"), dos_error::AccessDenied);  // never onto an existing name
    EXPECT_EQ(DosDelete("sub"), dos_error::AccessDenied);
    EXPECT_EQ(DosDelete("missing"), dos_error::FileNotFound);
    EXPECT_EQ(DosChDir("missing"), dos_error::PathNotFound);
}

// Names of entries that stopped being disk files between the listing and the open: every open refuses
// them at once, for every mode, without waiting for a FIFO's other end or reading a device.
TEST(Dos, OpenTakesRegularFilesOnlyAndNeverWaits)
{
    TempDir dir;
    dir.Write("plain", "x");
    // Nothing ever opens the other end, so an open that waited for it would hang the test instead
    // of failing it.
    mkfifo("fifo", 0644);
    ASSERT_EQ(symlink("/dev/zero", "zero"), 0);
    ASSERT_EQ(symlink("fifo", "to-fifo"), 0);
    ASSERT_EQ(symlink("plain", "to-plain"), 0);
    ASSERT_EQ(symlink("nowhere", "dangling"), 0);
    mkdir("sub", 0755);
    struct Row {
        const char* name;
        Links links;
        DosError error;
    };
    const Row rows[] = {
        {"plain", Links::Follow, 0},          {"to-plain", Links::Follow, 0},
        {"to-plain", Links::Refuse, dos_error::AccessDenied},
        {"fifo", Links::Follow, dos_error::AccessDenied}, {"to-fifo", Links::Follow, dos_error::AccessDenied},
        {"zero", Links::Follow, dos_error::AccessDenied}, {"sub", Links::Follow, dos_error::AccessDenied},
        {"dangling", Links::Follow, dos_error::FileNotFound},
    };
    for (const Row& row : rows)
        for (const OpenMode mode : {OpenMode::Read, OpenMode::Write, OpenMode::ReadWrite}) {
            SCOPED_TRACE(std::string(row.name) + " mode " + std::to_string(static_cast<int>(mode)));
            DosFile file;
            EXPECT_EQ(DosOpen(file, row.name, mode, row.links), row.error);
            // The handle must be open exactly when the call returned 0, so a refused open leaves
            // nothing to close.
            EXPECT_EQ(file.IsOpen(), row.error == 0);
            if (file.IsOpen()) DosClose(file);
        }
}

TEST(Dos, CopyKeepsHolesAndExtendedAttributesAndTruncateCutsBack)
{
    TempDir dir;
    // The file is 16 MiB long but holds only 14 written bytes: 4 at the start, 6 at 8 MiB and 4
    // ending exactly at 16 MiB. Seeking past the end leaves holes in between.
    const off_t big = off_t{16} << 20;
    {
        std::ofstream out("sparse", std::ios::binary);
        out << "head";
        out.seekp(big / 2);
        out << "middle";
        out.seekp(big - 4);
        out << "tail";
    }
    // Some file systems refuse user attributes. The result is remembered so that the check on the
    // copy is skipped there.
    const bool labelled = setxattr("sparse", "user.kelvane", "kept", 4, 0) == 0;
    DosFile source, copy;
    ASSERT_EQ(DosOpen(source, "sparse", OpenMode::Read), 0);
    ASSERT_EQ(DosCreateNew(copy, "copy"), 0);
    // Stopping 2 bytes early cuts inside the last word, so the copy ends in "ta" and the length
    // limit is tested along with the holes.
    ASSERT_EQ(DosCopyData(source, copy, big - 2), 0);
    ASSERT_EQ(DosCopyOwnership(source, copy), 0);
    DosClose(source);
    DosClose(copy);
    const std::string original = TempDir::Read("sparse");
    EXPECT_EQ(TempDir::Read("copy"), original.substr(0, static_cast<std::size_t>(big - 2)));
    struct stat info {};
    ASSERT_EQ(stat("copy", &info), 0);
    // st_blocks counts units of 512 bytes actually allocated. Less than 1 MiB for a file of almost
    // 16 MiB is possible only if the holes survived.
    EXPECT_LT(info.st_blocks * 512, 1 << 20) << "the holes were written out as zeros";
    if (labelled) {
        char value[8] = {};
        EXPECT_EQ(getxattr("copy", "user.kelvane", value, sizeof value), 4);
        EXPECT_EQ(std::string(value, 4), "kept");
    }
    // Fewer bytes than asked for is a short read.
    ASSERT_EQ(DosOpen(source, "copy", OpenMode::ReadWrite), 0);
    ASSERT_EQ(DosCreateNew(copy, "copy2"), 0);
    // The source is now the first copy, which has big - 2 bytes, so the request is 2 bytes too
    // long.
    EXPECT_EQ(DosCopyData(source, copy, big), run_error::ShortRead);
    EXPECT_EQ(DosTruncate(source, 3), 0);
    DosClose(source);
    DosClose(copy);
    EXPECT_EQ(TempDir::Read("copy"), "hea");
}

TEST(Dos, OwnFileIdentityLocksAndRemovedDirectories)
{
    TempDir dir;
    DosDirHandle here;
    ASSERT_EQ(DosHoldCurDir(here), 0);
    DosFile own;
    ASSERT_EQ(DosCreateNew(own, "MINE"), 0);
    EXPECT_TRUE(DosNamesFile("MINE", own));
    // A second open of the same file cannot take the lock that the first holds.
    ASSERT_EQ(DosLockFile(own), 0);
    DosFile other;
    ASSERT_EQ(DosOpen(other, "MINE", OpenMode::Read), 0);
    // The lock belongs to the open file and not to the process, otherwise this handle in the same
    // process would be granted it.
    EXPECT_EQ(DosLockFile(other), dos_error::LockViolation);
    DosClose(other);
    // Replaced under its name: the name no longer names it, and the replacement is never deleted.
    dir.Write("REPLACEMENT", "the user's");
    // The rename puts another file under the name, while own still refers to the first one, which
    // now has no name. Identity therefore has to be compared by file, not by name.
    ASSERT_EQ(rename("REPLACEMENT", "MINE"), 0);
    EXPECT_FALSE(DosNamesFile("MINE", own));
    EXPECT_EQ(DosDeleteOwnFile(here, "MINE", own), dos_error::FileNotFound);
    EXPECT_EQ(TempDir::Read("MINE"), "the user's");
    // A link to the own file is not the file.
    DosFile second;
    ASSERT_EQ(DosCreateNew(second, "SECOND"), 0);
    ASSERT_EQ(symlink("SECOND", "LINK"), 0);
    EXPECT_EQ(DosDeleteOwnFile(here, "LINK", second), dos_error::FileNotFound);
    EXPECT_EQ(DosCreateNew(other, "LINK"), dos_error::FileExists) << "never created through a link";
    // From another directory, relative to the held one.
    mkdir("sub", 0755);
    ASSERT_EQ(chdir("sub"), 0);
    // The working directory is now sub, where no SECOND exists. The delete succeeds only because
    // the name is looked up in the held directory.
    EXPECT_EQ(DosDeleteOwnFile(here, "SECOND", second), 0);
    EXPECT_FALSE(std::filesystem::exists("../SECOND"));
    DosClose(own);
    DosClose(second);

    // A held directory that was removed meanwhile is gone, although the handle still enters it.
    DosDirHandle sub;
    ASSERT_EQ(DosHoldCurDir(sub), 0);
    ASSERT_EQ(chdir(".."), 0);
    // First the return works while the directory exists, so the later failure can only come from
    // its removal.
    EXPECT_EQ(DosReturnToDir(sub), 0);
    ASSERT_EQ(chdir(".."), 0);
    ASSERT_EQ(rmdir("sub"), 0);
    EXPECT_EQ(DosReturnToDir(sub), dos_error::PathNotFound);
    EXPECT_EQ(DosReturnToDir(here), 0);
}

TEST(DosDeath, CheckedReadEndsWithError100OnAShortRead)
{
    TempDir dir;
    dir.Write("short", "abc");
    // The body runs in a child process, so its exit does not end the test run. The file has 3
    // bytes and 4 are asked for: DosRead would report that as a count, CheckRead ends the program
    // with status 100.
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
