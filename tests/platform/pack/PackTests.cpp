#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/Dos.h"
#include "platform/DosSafeFile.h"
#include "platform/pack/PackDirectory.h"
#include "tests/TempDir.h"
#include "tests/TestPacks.h"

namespace {

// The packs of tests/pack/make-packs.py, copied into a fresh directory; the pack service installed.
class PackTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { packs_ = new TestPacks; }
    static void TearDownTestSuite()
    {
        delete packs_;
        packs_ = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(packs_->Made());
        packs_->CopyInto(".");
        InstallPackService();
        ResetPackService();
    }
    void TearDown() override
    {
        ResetPackService();
        SetPackMemberLimit(uint64_t{64} << 20);
    }

    static void Enter(const std::string& name)
    {
        MemberState state = MemberState::Damaged;
        ASSERT_EQ(DosEnterPack(name, state), dos_error::None) << name;
        EXPECT_EQ(state, MemberState::Readable);
    }

    // What the directory search returns here, in its order, each name with its attribute.
    static std::vector<std::string> Search()
    {
        std::vector<std::string> names;
        SearchRec rec;
        for (DosError e = DosFindFirst("./*.*", dos_attr::Directory, rec); e == dos_error::None; e = DosFindNext(rec))
            names.push_back(rec.Name + (rec.Attr == dos_attr::Directory ? "/" : ""));
        DosFindClose(rec);
        return names;
    }

    static std::string ReadAll(const std::string& name)
    {
        DosFile file;
        EXPECT_EQ(DosOpen(file, name, OpenMode::ReadWrite), dos_error::None) << name;
        int64_t size = 0;
        EXPECT_EQ(DosFileSize(file, size), dos_error::None);
        std::string bytes(static_cast<std::size_t>(size), '\0');
        uint32_t done = 0;
        EXPECT_EQ(DosRead(file, bytes.data(), static_cast<uint32_t>(size), done), dos_error::None);
        EXPECT_EQ(done, size);
        DosClose(file);
        return bytes;
    }

    static TestPacks* packs_;
    TempDir dir;
};

TestPacks* PackTest::packs_ = nullptr;

TEST_F(PackTest, AFolderOfThePackIsSearchedAsADirectory)
{
    Enter("ART.ZIP");
    // Hostile names stay inside: "../../" and "/" are dropped, the control characters are kept as bytes;
    // ".HIDDEN" is hidden as on disk.
    // In the pack's order, as a directory search returns names in the directory's.
    EXPECT_EQ(Search(), (std::vector<std::string>{"./", "../", "FILE_ID.DIZ", "1994/", "LZMA.ANS", "INNER.ZIP",
                                                  "SMALL.TXT", "PLAIN.TXT", "ENCRYPT.ANS", "REDUCED.ANS", "DAMAGED.ANS",
                                                  "ESCAPE.ANS", "ABSOLUTE.ANS", "CTRL\x1b[2J\x07.ANS"}));
    uint16_t attr = 0;
    EXPECT_EQ(DosGetAttr("./1994", attr), dos_error::None);
    EXPECT_EQ(attr, dos_attr::Directory);
    EXPECT_EQ(DosGetAttr("./LZMA.ANS", attr), dos_error::None);
    EXPECT_EQ(attr, dos_attr::Archive);
    EXPECT_EQ(DosGetAttr("./NOSUCH", attr), dos_error::FileNotFound);
    EXPECT_EQ(DosGetAttr("1994/STORED.ANS", attr), dos_error::FileNotFound);  // only bare names

    ASSERT_EQ(DosChDir("1994"), dos_error::None);
    EXPECT_EQ(Search(), (std::vector<std::string>{"./", "../", "STORED.ANS", "DEFLATED.ANS", "old/"}));
    std::string path;
    ASSERT_EQ(DosGetCurDir(path), dos_error::None);
    EXPECT_EQ(path, dir.Path() + "/ART.ZIP/1994");
    ASSERT_EQ(DosChDir("old"), dos_error::None);  // a folder no entry of its own names
    EXPECT_EQ(Search(), (std::vector<std::string>{"./", "../", "BZIP2.ANS"}));
    EXPECT_EQ(DosChDir("BZIP2.ANS"), dos_error::PathNotFound);
    ASSERT_EQ(DosChDir(".."), dos_error::None);
    ASSERT_EQ(DosChDir(".."), dos_error::None);
    EXPECT_TRUE(DosAtPackTop());
    ASSERT_EQ(DosChDir(".."), dos_error::None);  // out of the pack
    EXPECT_FALSE(DosInsidePack());
    ASSERT_EQ(DosGetCurDir(path), dos_error::None);
    EXPECT_EQ(path, dir.Path());
}

TEST_F(PackTest, MembersOfEveryMethodReadAsFiles)
{
    Enter("ART.ZIP");
    struct Case {
        std::vector<std::string> folders;
        const char* name;
        const char* title;
    } cases[] = {
        {{"1994"}, "STORED.ANS", "Stored piece"},      {{"1994"}, "DEFLATED.ANS", "Deflated piece"},
        {{"1994", "old"}, "BZIP2.ANS", "Bzip2 piece"}, {{}, "LZMA.ANS", "LZMA piece"},
        {{}, "ESCAPE.ANS", "Escaped piece"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetPackService();
        Enter("ART.ZIP");
        for (const std::string& folder : c.folders) ASSERT_EQ(DosChDir(folder), dos_error::None);
        const std::string bytes = ReadAll(c.name);
        ASSERT_GT(bytes.size(), 128u);
        EXPECT_EQ(bytes.substr(bytes.size() - 128, 7), "SAUCE00");
        EXPECT_EQ(bytes.substr(bytes.size() - 128 + 7, std::string(c.title).size()), c.title);
    }
}

TEST_F(PackTest, EveryKindOfPackOpensByItsContent)
{
    for (const char* pack : {"ART.ZIP", "ART.TGZ", "ART.TBZ", "ART.TXZ", "ART.TAR", "ART.LZH", "ART.7Z", "ART.ISO"}) {
        SCOPED_TRACE(pack);
        if (!DosNameExists(pack)) continue;  // 7z and ISO 9660 are made only where 7z and bsdtar are
        EXPECT_TRUE(DosIsPack(pack));
        Enter(pack);
        const std::string bytes = ReadAll("LZMA.ANS");
        EXPECT_EQ(bytes.substr(bytes.size() - 128 + 7, 10), "LZMA piece");
        EXPECT_EQ(DosLeavePack(), pack);
        EXPECT_FALSE(DosInsidePack());
    }
    EXPECT_FALSE(DosIsPack("NOTAZIP.ZIP"));
    EXPECT_FALSE(DosIsPack("NOSUCH.ZIP"));
    // Only a regular file is looked into: a device would give bytes for ever, a FIFO would wait.
    ASSERT_EQ(symlink("/dev/zero", "ZERO.ZIP"), 0);
    ASSERT_EQ(mkfifo("FIFO.ZIP", 0600), 0);
    EXPECT_FALSE(DosIsPack("ZERO.ZIP"));
    EXPECT_FALSE(DosIsPack("FIFO.ZIP"));
}

TEST_F(PackTest, MembersThatCannotBeReadSayWhy)
{
    Enter("ART.ZIP");
    struct Case {
        const char* name;
        MemberState state;
        const char* method;
    } cases[] = {
        {"ENCRYPT.ANS", MemberState::Encrypted, ""}, {"REDUCED.ANS", MemberState::MethodNotRead, "Reduce"},
        {"DAMAGED.ANS", MemberState::Damaged, ""},   {"LZMA.ANS", MemberState::Readable, ""},
        {"1994", MemberState::Readable, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string method;
        EXPECT_EQ(DosPackMemberState(c.name, method), c.state);
        EXPECT_EQ(method, c.method);
        DosFile file;
        if (c.state != MemberState::Readable) {
            EXPECT_NE(DosOpen(file, c.name, OpenMode::Read), dos_error::None);
        }
    }
    std::string method;
    EXPECT_EQ(DosPackMemberState("../ART.ZIP", method), MemberState::Readable);  // no member: nothing to say
    ResetPackService();
    // A member that claims 4 GiB from a few bytes of deflate says more than its pack holds; nothing of it
    // is read.
    Enter("BOMB.ZIP");
    EXPECT_EQ(DosPackMemberState("BOMB.ANS", method), MemberState::Damaged);
    EXPECT_EQ(PackMemberReads(), 0u);
}

TEST_F(PackTest, AMemberIsReadNoFurtherThanTheLimit)
{
    SetPackMemberLimit(4096);
    Enter("ART.ZIP");
    std::string method;
    // The index tells of DAMAGED.ANS's 50 KB: it is not read at all.
    EXPECT_EQ(DosPackMemberState("DAMAGED.ANS", method), MemberState::TooLarge);
    EXPECT_EQ(PackMemberReads(), 0u);
    EXPECT_EQ(DosPackMemberState("LZMA.ANS", method), MemberState::Readable);
}

TEST_F(PackTest, ProbingAMemberReadsItOnce)
{
    Enter("ART.ZIP");
    std::string method;
    EXPECT_EQ(DosPackMemberState("LZMA.ANS", method), MemberState::Readable);
    ReadAll("LZMA.ANS");
    ReadAll("./LZMA.ANS");
    EXPECT_EQ(PackMemberReads(), 1u);
    ReadAll("PLAIN.TXT");
    EXPECT_EQ(PackMemberReads(), 2u);
}

TEST_F(PackTest, NothingInAPackCanBeChanged)
{
    const std::string before = TempDir::Read("ART.ZIP");
    Enter("ART.ZIP");
    DosFile file;
    ASSERT_EQ(DosOpen(file, "LZMA.ANS", OpenMode::ReadWrite), dos_error::None);
    uint32_t done = 0;
    EXPECT_EQ(DosWrite(file, "x", 1, done), dos_error::AccessDenied);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(DosTruncate(file, 10), dos_error::AccessDenied);
    DosClose(file);
    EXPECT_EQ(DosCreate(file, "NEW.ANS"), dos_error::AccessDenied);
    EXPECT_EQ(DosCreateNew(file, "NEW.ANS"), dos_error::AccessDenied);
    EXPECT_EQ(DosDelete("LZMA.ANS"), dos_error::AccessDenied);
    EXPECT_EQ(DosRename("LZMA.ANS", "X.ANS"), dos_error::AccessDenied);
    EXPECT_EQ(DosReplace("LZMA.ANS", "PLAIN.TXT"), dos_error::AccessDenied);
    EXPECT_EQ(ReadAll("LZMA.ANS").substr(0, 2), "\x1b[");
    ResetPackService();
    EXPECT_EQ(TempDir::Read("ART.ZIP"), before);
    EXPECT_FALSE(DosNameExists("NEW.ANS"));
    EXPECT_FALSE(DosNameExists("ESCAPE.ANS"));
    EXPECT_FALSE(DosNameExists("../ESCAPE.ANS"));
}

TEST_F(PackTest, APackInsideAPackOpensAndLeadsBackToIt)
{
    Enter("ART.ZIP");
    EXPECT_TRUE(DosIsPack("INNER.ZIP"));
    EXPECT_FALSE(DosIsPack("LZMA.ANS"));
    Enter("INNER.ZIP");
    EXPECT_EQ(Search(), (std::vector<std::string>{"./", "../", "INNER.ANS"}));
    EXPECT_EQ(ReadAll("INNER.ANS").substr(ReadAll("INNER.ANS").size() - 121, 11), "Inner piece");
    ASSERT_EQ(DosChDir(".."), dos_error::None);
    EXPECT_TRUE(DosInsidePack());
    EXPECT_EQ(DosLeavePack(), "ART.ZIP");
    EXPECT_FALSE(DosInsidePack());
}

// The committed packs of the early methods (tests/data/packs, see tests/data/PROVENANCE.md): each member
// reads as the file it was made from.
TEST_F(PackTest, ShrunkAndImplodedMembersReadAsTheirFiles)
{
    const std::string data =
        std::string(std::getenv("KELVANE_SOURCE_DIR") != nullptr ? std::getenv("KELVANE_SOURCE_DIR") : ".") +
        "/tests/data/";
    const struct {
        const char* pack;
        const char* member;
    } cases[] = {
        {"shrunk.zip", "cl!-al05.ans"},
        {"imploded.zip", "bs-alove.ans"},
        {"imploded.zip", "n-silove.ans"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member);
        ResetPackService();
        Enter(data + "packs/" + c.pack);
        std::string method;
        EXPECT_EQ(DosPackMemberState(c.member, method), MemberState::Readable);
        EXPECT_EQ(ReadAll(c.member), TempDir::Read(data + c.member));
    }
    // A member past the limit is not decoded at all.
    ResetPackService();
    SetPackMemberLimit(1000);
    Enter(data + "packs/shrunk.zip");
    std::string method;
    EXPECT_EQ(DosPackMemberState("FILE_ID.DIZ", method), MemberState::TooLarge);
}

TEST_F(PackTest, DamagedPacksAreRefused)
{
    MemberState state = MemberState::Readable;
    EXPECT_EQ(DosEnterPack("CUT.ZIP", state), dos_error::InvalidData);
    EXPECT_EQ(state, MemberState::Damaged);
    EXPECT_FALSE(DosInsidePack());
    EXPECT_EQ(DosEnterPack("NOTAZIP.ZIP", state), dos_error::InvalidData);
    EXPECT_FALSE(DosInsidePack());
}

}  // namespace

#include "fuzz/PackHarness.h"
#include "tests/FuzzCorpus.h"

namespace {

TEST(PackFuzzCorpus, EveryInputKeepsTheInvariants) { ReplayFuzzCorpus("pack", CheckPackInput); }

}  // namespace
