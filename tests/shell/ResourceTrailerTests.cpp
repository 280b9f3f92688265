#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Dos.h"
#include "platform/headless/Headless.h"
#include "shell/ResourceTrailer.h"
#include "tests/TempDir.h"

namespace {

// A DOS program file: an MZ header whose image ends at `image_end`, the image padded with 'i', then the
// trailer bytes.
std::string MzProgram(uint16_t last_page, uint16_t pages, std::size_t image_end, const std::string& trailer)
{
    std::string file(image_end, 'i');
    file[0] = 'M';
    file[1] = 'Z';
    file[2] = static_cast<char>(last_page & 0xFF);
    file[3] = static_cast<char>(last_page >> 8);
    file[4] = static_cast<char>(pages & 0xFF);
    file[5] = static_cast<char>(pages >> 8);
    return file + trailer;
}

std::string Entry(const std::string& data)
{
    return std::string{static_cast<char>(data.size() & 0xFF), static_cast<char>(data.size() >> 8)} + data;
}

class TrailerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        headless::Install();
        testing::internal::CaptureStdout();
    }
    void TearDown() override
    {
        testing::internal::GetCapturedStdout();
        SetProgramPathForTests("");
    }
    // The exit code of a run-time error the call ends with, or -1 when it returns.
    template <typename F>
    static int ErrorOf(F call)
    {
        try {
            call();
        } catch (const headless::ProgramEnded& end) {
            return end.exit_code;
        }
        return -1;
    }
    void UseProgram(const std::string& bytes)
    {
        TempDir::Write("PROGRAM.EXE", bytes);
        SetProgramPathForTests(dir.Path() + "/PROGRAM.EXE");
    }
    TempDir dir;
};

TEST_F(TrailerTest, MzHeaderGivesTheEndOfTheImage)
{
    struct Row {
        uint16_t last_page, pages;
        int64_t end;
    };
    // The shipped program's image ended at 88,816: 174 pages, 240 bytes in the last.
    const Row rows[] = {{240, 174, 88816}, {0, 3, 3 * 512}, {1, 1, 1}, {511, 2, 1023}};
    for (const Row& row : rows) {
        const std::string file = MzProgram(row.last_page, row.pages, 6, "");
        EXPECT_EQ(LoadImageEnd(reinterpret_cast<const uint8_t*>(file.data()), file.size()), row.end);
    }
}

TEST_F(TrailerTest, ResourcesAreIndexedOnceAndLoadedFromTheirPositions)
{
    UseProgram(MzProgram(0, 2, 1024, std::string{3} + Entry("first") + Entry("") + Entry("third!") + "junk"));
    EXPECT_EQ(ResourceSize(3), 6);
    EXPECT_TRUE(IndexBuilt);
    EXPECT_EQ(ResourceCount, 3);
    EXPECT_EQ(ResourceIndex[0].Position, 1025);
    EXPECT_EQ(ResourceIndex[1].Position, 1025 + 7);
    EXPECT_EQ(ResourceIndex[2].Position, 1025 + 9);  // an empty entry takes just its size word
    uint8_t* block = LoadResource(1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 5), "first");
    delete[] block;
    block = LoadResource(2);
    EXPECT_EQ(ResourceSize(2), 0);
    delete[] block;
    block = LoadResource(3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 6), "third!");
    delete[] block;
}

TEST_F(TrailerTest, ErrorsOfTheTrailer)
{
    struct Row {
        const char* name;
        std::string program;
        uint8_t resource;
        int error;
    };
    const Row rows[] = {
        {"resource past the count", MzProgram(16, 1, 16, std::string{1} + Entry("m")), 2, 201},
        {"resource 0", MzProgram(16, 1, 16, std::string{1} + Entry("m")), 0, 201},
        {"count 0", MzProgram(16, 1, 16, std::string{0}), 1, 201},
        {"nothing behind the image", MzProgram(16, 1, 16, ""), 1, 100},
        {"trailer cut short", MzProgram(16, 1, 16, std::string{2} + Entry("m")), 1, 100},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        UseProgram(row.program);
        EXPECT_EQ(ErrorOf([&] { ResourceSize(row.resource); }), row.error);
        UseProgram(row.program);
        EXPECT_EQ(ErrorOf([&] { delete[] LoadResource(row.resource); }), row.error);
    }
    SetProgramPathForTests(dir.Path() + "/MISSING.EXE");
    EXPECT_EQ(ErrorOf([] { ResourceSize(1); }), 2);
}

TEST_F(TrailerTest, ExtractModuleWritesResourceOneIntoTheModuleFile)
{
    UseProgram(MzProgram(16, 1, 16, std::string{1} + Entry("M.K. module bytes")));
    DosFile file;
    ASSERT_EQ(DosCreateNew(file, "DUZ.MOD"), 0);
    ExtractModule(file);
    EXPECT_TRUE(file.IsOpen());
    DosClose(file);
    EXPECT_EQ(TempDir::Read("DUZ.MOD"), "M.K. module bytes");
}

TEST_F(TrailerTest, ElfImageEndsAtItsFurthestTable)
{
    // The test binary itself: the image ends where the file does (nothing was appended to it).
    const std::string self = TempDir::Read("/proc/self/exe");
    EXPECT_EQ(LoadImageEnd(reinterpret_cast<const uint8_t*>(self.data()), self.size()),
              static_cast<int64_t>(self.size()));
    // With a trailer appended, the trailer is found behind the image.
    UseProgram(self + std::string{1} + Entry("behind the ELF image"));
    EXPECT_EQ(ResourceSize(1), 20);
}

}  // namespace
