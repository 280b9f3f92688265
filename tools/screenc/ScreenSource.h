// The editable text form of the stored screen pictures (screen/art/*.scr, described in screen/art/README.md),
// the scene's BinaryText form (160 bytes a row) and the C++ that the build compiles the pictures into.
// Shared by the build-time compiler, the review tool and the tests; nothing here runs inside the programs.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace screensource {

constexpr int Columns = 80;
constexpr int RowBytes = Columns * 2;
// The glyph layer writes character 00h as this symbol: the VGA draws 00h and 20h alike, and the
// pictures need to say which of the two a cell holds.
constexpr char32_t NulGlyph = 0x2400;

// A malformed source or input file; what() reads "file:line: problem" (the line left out when none applies).
struct SourceError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct LegendEntry {
    char code;
    uint8_t attribute;
    std::string note;  // free text after the attribute, kept when a source is written back
};

struct Picture {
    std::string name;                  // the C++ name of the image, e.g. BrowserScreen
    int rows = 0;
    std::vector<uint8_t> bytes;        // rows * 160: character, attribute, character, ...
    std::vector<LegendEntry> legend;   // how the attribute layer spells each attribute
    std::vector<std::string> preface;  // comment lines before the header, "#" included
};

// Reads a source; throws SourceError naming the file and line of the first fault.
Picture ParseSource(std::string_view text, const std::string& file_name);
// The source text of a picture. Attributes missing from its legend get codes of their own first.
std::string WriteSource(Picture picture);
// Gives every attribute of the picture that its legend lacks a code and a note.
void CompleteLegend(Picture& picture);

// BinaryText: the bytes as they are. Reading drops a SAUCE record (with its comment block and the
// end-of-file mark before it) and needs whole rows of 160 bytes.
std::vector<uint8_t> ToBinaryText(const Picture& picture);
Picture FromBinaryText(const std::vector<uint8_t>& data, const std::string& name, const std::string& file_name);

// A translation unit defining one `extern const ScreenImage` per picture, for screen/ScreenImages.h.
std::string GenerateImagesCpp(const std::vector<Picture>& pictures);

std::string ColourName(int colour);           // 0-15: "black" ... "white"
std::string DescribeAttribute(uint8_t attribute);  // "light blue on black", "... blinking"

std::string ReadFile(const std::string& path);  // throws SourceError when it cannot be read
void WriteFile(const std::string& path, std::string_view data);

}  // namespace screensource
