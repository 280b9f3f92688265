// The writer's pen: the terminal colour of each of the 16, the SGR bytes that set it, the palettes
// it sets, and the grid a fade goes out on.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/terminal/ScreenWriter.h"
#include "platform/terminal/ScreenWriterBytes.h"

namespace {

// xterm's colours 16-231 (a 6 x 6 x 6 cube) and 232-255 (24 greys); 0-15 are left out because every
// terminal's theme changes them.
constexpr int CubeLevels[6] = {0, 95, 135, 175, 215, 255};

int Distance(int r, int g, int b, int r2, int g2, int b2)
{
    return (r - r2) * (r - r2) + (g - g2) * (g - g2) + (b - b2) * (b - b2);
}

uint8_t Nearest256(const uint8_t rgb[3])
{
    int cube[3];
    for (int i = 0; i < 3; ++i) {
        int best = 0;
        for (int k = 1; k < 6; ++k)
            if (std::abs(CubeLevels[k] - rgb[i]) < std::abs(CubeLevels[best] - rgb[i])) best = k;
        cube[i] = best;
    }
    const int cube_distance =
        Distance(rgb[0], rgb[1], rgb[2], CubeLevels[cube[0]], CubeLevels[cube[1]], CubeLevels[cube[2]]);
    const int average = (rgb[0] + rgb[1] + rgb[2]) / 3;
    int grey = (average - 3) / 10;
    if (grey < 0) grey = 0;
    if (grey > 23) grey = 23;
    const int level = 8 + 10 * grey;
    const int grey_distance = Distance(rgb[0], rgb[1], rgb[2], level, level, level);
    if (grey_distance < cube_distance) return static_cast<uint8_t>(232 + grey);
    return static_cast<uint8_t>(16 + 36 * cube[0] + 6 * cube[1] + cube[2]);
}

// The usual 16 colours, the VGA's own, by ANSI number: what a terminal whose palette stays shows.
constexpr uint8_t UsualColours[16][3] = {
    {0, 0, 0},     {170, 0, 0},     {0, 170, 0},    {170, 85, 0},    {0, 0, 170},   {170, 0, 170},
    {0, 170, 170}, {170, 170, 170}, {85, 85, 85},   {255, 85, 85},   {85, 255, 85}, {255, 255, 85},
    {85, 85, 255}, {255, 85, 255},  {85, 255, 255}, {255, 255, 255},
};

uint8_t NearestUsual(const uint8_t rgb[3], int count)
{
    int best = 0;
    for (int i = 1; i < count; ++i)
        if (Distance(rgb[0], rgb[1], rgb[2], UsualColours[i][0], UsualColours[i][1], UsualColours[i][2]) <
            Distance(rgb[0], rgb[1], rgb[2], UsualColours[best][0], UsualColours[best][1], UsualColours[best][2]))
            best = i;
    return static_cast<uint8_t>(best);
}

}  // namespace

std::string PaletteRestore(ColourMode mode)
{
    switch (mode) {
    case ColourMode::PaletteSet: return "\x1b]104\x1b\\";
    case ColourMode::LinuxConsole: return "\x1b]R";
    default: return {};
    }
}

uint32_t ScreenWriter::TerminalColour(const DisplayFrame& frame, uint8_t colour) const
{
    const uint8_t* rgb = frame.rgb[colour & 0x0F];
    switch (caps_.colour_mode) {
    case ColourMode::Direct: return static_cast<uint32_t>(rgb[0]) << 16 | static_cast<uint32_t>(rgb[1]) << 8 | rgb[2];
    case ColourMode::Palette256: return Nearest256(rgb);
    case ColourMode::PaletteSet:
    case ColourMode::LinuxConsole: return AnsiColour(colour & 0x0F);
    case ColourMode::Fixed16:
    case ColourMode::Fixed8: return NearestUsual(rgb, 16);
    case ColourMode::Monochrome: return rgb[0] * 3 + rgb[1] * 6 + rgb[2] > 255 * 5 ? 1 : 0;
    }
    return 0;
}

void ScreenWriter::AppendColour(std::string& out, uint32_t colour, bool background) const
{
    switch (caps_.colour_mode) {
    case ColourMode::Direct:
        out += background ? "48;2;" : "38;2;";
        AppendNumber(out, colour >> 16);
        out += ';';
        AppendNumber(out, (colour >> 8) & 0xFF);
        out += ';';
        AppendNumber(out, colour & 0xFF);
        break;
    case ColourMode::Palette256:
        out += background ? "48;5;" : "38;5;";
        AppendNumber(out, colour);
        break;
    case ColourMode::PaletteSet:
    case ColourMode::Fixed16: AppendNumber(out, (background ? 40 : 30) + (colour >= 8 ? 60 : 0) + (colour & 7)); break;
    case ColourMode::LinuxConsole:
        // The console shows bold as the bright half of its palette for the foreground, and blink as
        // the bright half for the background: the VGA's own iCE reading of the attribute.
        if (background) {
            out += colour >= 8 ? "5;4" : "25;4";
            AppendNumber(out, colour & 7);
        } else {
            out += colour >= 8 ? "1;3" : "22;3";
            AppendNumber(out, colour & 7);
        }
        break;
    case ColourMode::Fixed8:
        // Eight colours: bold gives the bright foregrounds, a background is its dark half.
        if (background) {
            AppendNumber(out, 40 + (colour & 7));
        } else {
            out += colour >= 8 ? "1;3" : "22;3";
            AppendNumber(out, colour & 7);
        }
        break;
    case ColourMode::Monochrome:
        // The terminal's own two colours: a light background as reverse video.
        if (background) out += colour != 0 ? "7" : "27";
        break;
    }
}

void ScreenWriter::AppendPalette(const DisplayFrame& frame, std::string& out)
{
    const bool console = caps_.colour_mode == ColourMode::LinuxConsole;
    if (!console && caps_.colour_mode != ColourMode::PaletteSet) return;
    for (uint8_t colour = 0; colour < 16; ++colour) {
        const uint8_t slot = AnsiColour(colour);
        const uint8_t* rgb = frame.rgb[colour];
        if (palette_known_ && std::memcmp(palette_[slot], rgb, 3) == 0) continue;
        std::memcpy(palette_[slot], rgb, 3);
        char entry[32];
        if (console)
            std::snprintf(entry, sizeof entry, "\x1b]P%X%02X%02X%02X", slot, rgb[0], rgb[1], rgb[2]);
        else
            std::snprintf(entry, sizeof entry, "\x1b]4;%u;rgb:%02x/%02x/%02x\x1b\\", slot, rgb[0], rgb[1], rgb[2]);
        out += entry;
        palette_changed_ = true;
    }
    palette_known_ = true;
}

uint8_t ScreenWriter::OnFadeGrid(uint8_t c)
{
    constexpr int Steps = FadeLevels - 1;
    const int level = (c * Steps + 127) / 255;
    return static_cast<uint8_t>((level * 255 + Steps / 2) / Steps);
}
