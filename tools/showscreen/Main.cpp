// showscreen: prints the stored screen pictures for review, in colour on a terminal or as a plain dump.
// Takes the pictures compiled into the program, or a source (.scr) or BinaryText file (.bin) being worked on.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Cp437.h"
#include "platform/VgaReader.h"
#include "platform/Video.h"
#include "screen/ScreenImages.h"
#include "tools/screenc/ScreenSource.h"

namespace {

using screensource::Picture;

int Usage()
{
    std::fputs(
        "usage: showscreen [--dump] [SCREEN | FILE.scr | FILE.bin]...\n"
        "  SCREEN: browser, help, typeselect, title, exit (or BrowserScreen, ...); none: all five.\n"
        "  Default: the picture in 24-bit colour, glyphs as UTF-8. --dump: the glyph layer, then every\n"
        "  cell's attribute as two hex digits, as plain text.\n",
        stderr);
    return 2;
}

bool EndsWith(const std::string& s, const char* suffix)
{
    const std::size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

Picture FromImage(const NamedScreenImage& named)
{
    Picture picture;
    picture.name = named.name;
    picture.rows = named.image->rows;
    picture.bytes.assign(named.image->bytes, named.image->bytes + named.image->rows * screensource::RowBytes);
    return picture;
}

uint8_t Cell(const Picture& picture, int row, int column, int byte)
{
    return picture.bytes[(static_cast<std::size_t>(row) * screensource::Columns + column) * 2 + byte];
}

void PrintColour(const Picture& picture)
{
    std::string out;
    char sgr[64];
    for (int row = 0; row < picture.rows; ++row) {
        int last = -1;
        for (int column = 0; column < screensource::Columns; ++column) {
            const uint8_t attribute = Cell(picture, row, column, 1);
            if (attribute != last) {
                uint8_t fg[3], bg[3];
                ColourRgb(Vga, attribute & 0x0F, fg);
                ColourRgb(Vga, (attribute >> 4) & 0x07, bg);
                std::snprintf(sgr, sizeof sgr, "\x1b[0;%s38;2;%d;%d;%d;48;2;%d;%d;%dm", attribute & 0x80 ? "5;" : "",
                              fg[0], fg[1], fg[2], bg[0], bg[1], bg[2]);
                out += sgr;
                last = attribute;
            }
            // Every byte as its glyph, the control range included; 00h shows blank as on the VGA.
            AppendUtf8(out, Cp437ToUnicode(Cell(picture, row, column, 0)));
        }
        out += "\x1b[0m\n";
    }
    std::fputs(out.c_str(), stdout);
}

void PrintDump(const Picture& picture)
{
    std::string out = picture.name + ": " + std::to_string(picture.rows) + " rows\nglyphs\n";
    char number[16];
    for (int row = 0; row < picture.rows; ++row) {
        std::snprintf(number, sizeof number, "%2d |", row + 1);
        out += number;
        for (int column = 0; column < screensource::Columns; ++column)
            AppendUtf8(out, Cp437ToUnicode(Cell(picture, row, column, 0)));
        out += "|\n";
    }
    out += "attributes\n";
    for (int row = 0; row < picture.rows; ++row) {
        std::snprintf(number, sizeof number, "%2d |", row + 1);
        out += number;
        for (int column = 0; column < screensource::Columns; ++column) {
            std::snprintf(number, sizeof number, "%02X", Cell(picture, row, column, 1));
            out += number;
        }
        out += "|\n";
    }
    std::fputs(out.c_str(), stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    bool dump = false;
    std::vector<Picture> pictures;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg == "--dump") {
                dump = true;
            } else if (arg == "-h" || arg == "--help") {
                return Usage();
            } else if (EndsWith(arg, ".scr")) {
                pictures.push_back(screensource::ParseSource(screensource::ReadFile(arg), arg));
            } else if (EndsWith(arg, ".bin")) {
                const std::string data = screensource::ReadFile(arg);
                pictures.push_back(
                    screensource::FromBinaryText(std::vector<uint8_t>(data.begin(), data.end()), arg, arg));
            } else {
                const NamedScreenImage* found = FindScreenImage(arg.c_str());
                if (!found) {
                    std::fprintf(stderr, "showscreen: no screen named %s\n", arg.c_str());
                    return Usage();
                }
                pictures.push_back(FromImage(*found));
            }
        }
    } catch (const screensource::SourceError& e) {
        std::fprintf(stderr, "showscreen: error: %s\n", e.what());
        return 1;
    }
    if (pictures.empty())
        for (const NamedScreenImage& named : ScreenImageList) pictures.push_back(FromImage(named));

    ResetVga();  // the power-on DAC gives the colours
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        if (i > 0) std::fputs("\n", stdout);
        if (dump)
            PrintDump(pictures[i]);
        else
            PrintColour(pictures[i]);
    }
    return 0;
}
