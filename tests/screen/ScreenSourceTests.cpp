// The text sources of the pictures: what the compiler refuses, and the trips through BinaryText.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "screen/ScreenImages.h"
#include "tools/screenc/ScreenSource.h"

namespace {

using namespace screensource;

const std::string Blank80(80, ' ');

// A two-row source; each piece can be replaced to make it malformed.
struct SourceParts {
    // The parts form a valid source as they stand, so a test that changes one of them knows what
    // caused the error.
    std::string header = "screen Tiny\nrows 2\n";
    std::string legend = "legend\n7 07 light grey\nb 1F white on blue\n";
    // Each row is 80 cells between two bars. Cells are counted in glyphs and not in bytes, as the
    // block characters take several bytes each in UTF-8: four glyphs and 76 spaces make one row.
    std::vector<std::string> glyphs = {"|" + Blank80 + "|", "|\u2588\u2580\u2584\u2591" + std::string(76, ' ') + "|"};
    std::vector<std::string> attributes = {"|" + std::string(80, '7') + "|", "|bbbb" + std::string(76, '7') + "|"};

    std::string Text() const
    {
        std::string text = "# a comment\n" + header + "\n" + legend + "\nglyphs\n";
        for (const std::string& row : glyphs) text += row + "\n";
        text += "attributes\n";
        for (const std::string& row : attributes) text += row + "\n";
        return text;
    }
};

// Without the variable, the tests have to run from the directory that holds screen/art.
std::string SourceDir()
{
    const char* dir = std::getenv("KELVANE_SOURCE_DIR");
    return dir ? dir : ".";
}

// Fills in only the name, the row count and the cells. The legend and preface stay at their
// defaults, because a compiled image does not carry them.
Picture PictureOf(const char* name, const ScreenImage& image)
{
    Picture picture;
    picture.name = name;
    picture.rows = image.rows;
    picture.bytes.assign(image.bytes, image.bytes + image.rows * 160);
    return picture;
}

TEST(ScreenSource, ReadsGlyphsAttributesAndTheNulCell)
{
    SourceParts parts;
    parts.glyphs[0] = "|\u2400\u263A~\u00A0" + std::string(76, ' ') + "|";  // 00h, 01h, 7Eh, FFh
    const Picture picture = ParseSource(parts.Text(), "tiny.scr");
    EXPECT_EQ(picture.name, "Tiny");
    // Has to hold before the iterators and the index below reach into the bytes.
    ASSERT_EQ(picture.bytes.size(), 320u);
    const std::vector<uint8_t> row1(picture.bytes.begin(), picture.bytes.begin() + 8);
    EXPECT_EQ(row1, (std::vector<uint8_t>{0x00, 0x07, 0x01, 0x07, 0x7E, 0x07, 0xFF, 0x07}));
    // Row 2 starts at byte 160. Its first four cells have the code b, which the legend turns into
    // 1F, and each glyph becomes its code page 437 byte.
    const std::vector<uint8_t> row2(picture.bytes.begin() + 160, picture.bytes.begin() + 168);
    EXPECT_EQ(row2, (std::vector<uint8_t>{0xDB, 0x1F, 0xDF, 0x1F, 0xDC, 0x1F, 0xB0, 0x1F}));
    // Byte 319 is the attribute of the very last cell, so the final code of the final row has been
    // read too.
    EXPECT_EQ(picture.bytes[319], 0x07);
}

TEST(ScreenSource, RejectsMalformedSourcesNamingTheLine)
{
    // Each case spoils one thing in the source and gives a part of the message it must cause.
    // Index 0 of a row is its opening bar, so index 17 is column 17 in the message. Cases that
    // lengthen or shorten the header or legend leave out the line number, because the later lines
    // move.
    const struct {
        const char* name;
        void (*spoil)(SourceParts&);
        const char* message;
    } cases[] = {
        {"short glyph row", [](SourceParts& p) { p.glyphs[1] = "|" + std::string(79, ' ') + "|"; },
         "tiny.scr:11: glyph row 2 holds 79 cells; a row holds 80"},
        {"long attribute row", [](SourceParts& p) { p.attributes[0] = "|" + std::string(81, '7') + "|"; },
         "tiny.scr:13: attribute row 1 holds 81 cells"},
        {"no closing bar", [](SourceParts& p) { p.glyphs[0] = "|" + Blank80; }, "tiny.scr:10: glyph row 1: the row must end"},
        {"unknown code", [](SourceParts& p) { p.attributes[1][17] = 'Z'; },
         "tiny.scr:14: attribute row 2, column 17: code 'Z' is not in the legend"},
        {"glyph outside code page 437", [](SourceParts& p) { p.glyphs[0] = "|\u20AC" + std::string(79, ' ') + "|"; },
         "glyph row 1: U+20AC is not a code page 437 glyph"},
        {"too few glyph rows", [](SourceParts& p) { p.glyphs.pop_back(); },
         "tiny.scr:11: the glyph layer holds 1 rows; the screen has 2"},
        {"too many attribute rows", [](SourceParts& p) { p.attributes.push_back(p.attributes[0]); },
         "attribute row 3: the screen has only 2 rows"},
        {"too few attribute rows", [](SourceParts& p) { p.attributes.pop_back(); },
         "the attribute layer holds 1 rows; the screen has 2"},
        {"code defined twice", [](SourceParts& p) { p.legend += "7 08\n"; }, "legend code '7' is defined twice"},
        {"attribute not hex", [](SourceParts& p) { p.legend += "x 7\n"; }, "legend code 'x': the attribute is two hex digits"},
        {"no rows line", [](SourceParts& p) { p.header = "screen Tiny\n"; }, "the header lacks \"rows N\""},
        {"rows out of range", [](SourceParts& p) { p.header = "screen Tiny\nrows 26\n"; }, "\"rows\" takes a number"},
        {"missing layer", [](SourceParts& p) { p.attributes.clear(); p.legend += "attributes\n"; },
         "\"attributes\" must follow the glyph layer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built afresh for each case, so one kind of damage cannot leak into the next.
        SourceParts parts;
        c.spoil(parts);
        try {
            ParseSource(parts.Text(), "tiny.scr");
            ADD_FAILURE() << "accepted";
        } catch (const SourceError& e) {
            // Looks for the expected words anywhere in the message, so an entry may leave out the
            // file name and line.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// The build runs the compiler; a bad source must stop it with the compiler's message and no output.
TEST(ScreenSource, CompilerFailsTheBuildOnABadSource)
{
    // The process id keeps test runs that go on at the same time out of each other's files.
    const auto dir = std::filesystem::temp_directory_path() / ("screenc-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    SourceParts parts;
    parts.attributes[0][5] = '?';
    // The unnamed stream is closed at the end of the statement, so the file is complete before the
    // compiler opens it.
    std::ofstream(dir / "bad.scr") << parts.Text();
    std::ofstream(dir / "good.scr") << SourceParts{}.Text();
    // Arguments go in the order output file, picture name, expected row count, source. Each run
    // overwrites err.txt, so the text returned belongs to that run alone.
    const auto run = [&](const std::string& args) {
        const std::string command = std::string(SCREENC_PATH) + " compile " + (dir / "out.cpp").string() + " " + args +
                                    " 2>" + (dir / "err.txt").string();
        const int status = std::system(command.c_str());
        std::ifstream err(dir / "err.txt");
        // std::system gives back a wait status and not the exit code, which WEXITSTATUS takes out
        // of it.
        return std::make_pair(WEXITSTATUS(status), std::string(std::istreambuf_iterator<char>(err), {}));
    };

    auto [status, err] = run("Tiny 2 " + (dir / "bad.scr").string());
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find("screenc: error: "), std::string::npos) << err;
    EXPECT_NE(err.find("bad.scr:13: attribute row 1, column 5: code '?' is not in the legend"), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.cpp"));

    // The source is valid this time; only the row count asked for on the command line disagrees
    // with it.
    std::tie(status, err) = run("Tiny 3 " + (dir / "good.scr").string());
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find("Tiny has 2 rows; the build expects 3"), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.cpp"));

    // The good run comes last on purpose: the output file it leaves would make the checks for a
    // missing one fail.
    std::tie(status, err) = run("Tiny 2 " + (dir / "good.scr").string());
    EXPECT_EQ(status, 0) << err;
    EXPECT_TRUE(std::filesystem::exists(dir / "out.cpp"));
    // Reached even after a failed check, since the checks above are all EXPECT and do not leave
    // the test.
    std::filesystem::remove_all(dir);
}

// What an ANSI editor saves must come back as the same picture, and a committed source must come back
// as the same text, so that a picture touched up in an editor shows in a diff as just what was changed.
TEST(ScreenSource, PicturesSurviveTheTripThroughBinaryText)
{
    const struct {
        const char* file;
        const char* name;
        const ScreenImage& image;
    } screens[] = {{"browser.scr", "BrowserScreen", BrowserScreen},
                   {"help.scr", "HelpScreen", HelpScreen},
                   {"typeselect.scr", "TypeSelectScreen", TypeSelectScreen},
                   {"title.scr", "TitleScreen", TitleScreen},
                   {"exit.scr", "ExitScreen", ExitScreen}};
    for (const auto& s : screens) {
        SCOPED_TRACE(s.file);
        const std::string path = SourceDir() + "/screen/art/" + s.file;
        // The raw text is kept for the comparison at the end, where each character counts,
        // comments and legend included.
        const std::string text = ReadFile(path);
        const Picture source = ParseSource(text, path);
        EXPECT_EQ(source.bytes, PictureOf(s.name, s.image).bytes) << "the compiled image is the source";

        const std::vector<uint8_t> bin = ToBinaryText(source);
        ASSERT_EQ(bin.size(), static_cast<std::size_t>(s.image.rows) * 160);
        Picture back = FromBinaryText(bin, s.name, "edited.bin");
        EXPECT_EQ(back.bytes, source.bytes);
        // BinaryText holds nothing but cells, so the legend and preface must be taken over from
        // the source before the text can match.
        back.legend = source.legend;
        back.preface = source.preface;
        EXPECT_EQ(WriteSource(back), text);

        // Without a legend to follow, a written source still reads back as the same picture.
        EXPECT_EQ(ParseSource(WriteSource(FromBinaryText(bin, s.name, "edited.bin")), "new.scr").bytes, source.bytes);
    }
}

TEST(ScreenSource, BinaryTextDropsASauceRecordAndNeedsWholeRows)
{
    const Picture picture = PictureOf("HelpScreen", HelpScreen);
    std::vector<uint8_t> saved = ToBinaryText(picture);
    // Builds the tail an editor adds after the cells: an end-of-file byte, a comment block of 5 +
    // 64 bytes and a record of 128, 198 bytes in all. The 3840 bytes of the picture must come back
    // without them.
    saved.push_back(0x1A);
    const std::string comment = "COMNT" + std::string(64, 'c');
    saved.insert(saved.end(), comment.begin(), comment.end());
    std::vector<uint8_t> record(128, ' ');
    const std::string id = "SAUCE00";
    std::copy(id.begin(), id.end(), record.begin());
    // The reader needs this count to find where the comment block starts, as the record comes
    // after it.
    record[104] = 1;  // one comment line
    saved.insert(saved.end(), record.begin(), record.end());
    EXPECT_EQ(FromBinaryText(saved, "HelpScreen", "help.bin").bytes, picture.bytes);

    std::vector<uint8_t> ragged = ToBinaryText(picture);
    // One byte short, 3839, is no longer a multiple of 160.
    ragged.pop_back();
    EXPECT_THROW(FromBinaryText(ragged, "HelpScreen", "help.bin"), SourceError);
    // Empty input is refused as well, although 0 bytes would divide evenly into rows.
    EXPECT_THROW(FromBinaryText({}, "HelpScreen", "help.bin"), SourceError);
}

}  // namespace
