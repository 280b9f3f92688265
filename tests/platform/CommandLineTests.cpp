/*
 * Tests two helpers for command-line text. One rewrites bytes that a terminal could act on as
 * visible hex escapes and is checked from a table of byte strings. The other changes the working
 * directory and is checked for its result, its message and where it leaves the process.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/CommandLine.h"
#include "tests/TempDir.h"

namespace {

using namespace std::string_literals;

TEST(CommandLine, EscapeControlsLeavesNoByteThatATerminalActsOn)
{
    struct Case {
        const char* name;
        std::string text;
        std::string shown;
    };
    // The s suffix keeps the bytes after the NUL, which a plain char pointer would cut off.
    // Literals are split after \x9B because a hex escape swallows following hex digits, and the 2
    // would join it.
    const Case cases[] = {
        {"plain text and spaces", "Art Pack 1996/ok", "Art Pack 1996/ok"},
        {"UTF-8 letters and CP437-looking glyphs", "caf\xC3\xA9 \xE2\x96\x91", "caf\xC3\xA9 \xE2\x96\x91"},
        {"a title-setting sequence", "\x1B]2;owned\x07", "\\x1b]2;owned\\x07"},
        {"line ends, tab, NUL and DEL", "a\r\n\t\0\x7F"s, "a\\x0d\\x0a\\x09\\x00\\x7f"},
        {"a C1 control as UTF-8 and as a lone byte",
         "\xC2\x9B"
         "2J \x9B"
         "2J",
         "\\xc2\\x9b2J \\x9b2J"},
        {"bytes that are not UTF-8", "\xFF \xC0\x80 \xED\xA0\x80 \xE2\x96",
         "\\xff \\xc0\\x80 \\xed\\xa0\\x80 \\xe2\\x96"},
        {"a backslash cannot pass for an escape", "\\x1b", "\\\\x1b"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EscapeControls(c.text), c.shown);
    }
}

TEST(CommandLine, EnterDirectorySaysWhyAndStaysPutOnFailure)
{
    TempDir dir;
    TempDir::Write("file", "x");
    std::filesystem::create_directory("sub");
    std::string reason;
    EXPECT_FALSE(EnterDirectory("missing", reason));
    EXPECT_EQ(reason, "No such file or directory");
    EXPECT_FALSE(EnterDirectory("file", reason));
    EXPECT_EQ(reason, "Not a directory");
    EXPECT_FALSE(EnterDirectory("", reason));
    // Relative names depend on this: three failed attempts must not have moved the process.
    EXPECT_EQ(std::filesystem::current_path(), dir.Path());
    EXPECT_TRUE(EnterDirectory("sub", reason));
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(dir.Path()) / "sub");
}

}  // namespace
