#include "platform/window/TerminalCopy.h"

#include <algorithm>

#include "platform/Cp437.h"

namespace {

// VGA colour bits are blue 1, green 2, red 4; the terminal's SGR colours red 1, green 2, blue 4.
constexpr int SgrColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

bool BlankGlyph(uint8_t character) { return character == 0x00 || character == 0x20 || character == 0xFF; }

std::string Sgr(uint8_t attribute, bool blink_enabled)
{
    const int foreground = attribute & 0x0F;
    const int background = blink_enabled ? (attribute >> 4) & 0x07 : attribute >> 4;
    std::string sgr = "\x1b[0;";
    sgr += std::to_string((foreground < 8 ? 30 : 90) + SgrColour[foreground & 7]) + ";";
    sgr += std::to_string((background < 8 ? 40 : 100) + SgrColour[background & 7]);
    if (blink_enabled && (attribute & 0x80) != 0) sgr += ";5";
    return sgr + "m";
}

}  // namespace

std::string TerminalCopy(const ScreenSnapshot& screen)
{
    const VgaState& vga = screen.vga;
    const uint8_t preset = vga.crtc.regs[0x08] & 0x1F;
    // The rows whose top shows, from the start address on: whole rows are what a terminal can show.
    const uint32_t first_cell = screen.first_cell + (preset >= 8 ? ScreenColumns : 0);
    const uint32_t cursor_cell = static_cast<uint32_t>(vga.crtc.regs[0x0E] << 8 | vga.crtc.regs[0x0F]);
    const bool cursor_shown = (vga.crtc.regs[0x0A] & 0x20) == 0;

    auto cell = [&](int row, int column) -> const uint8_t* {
        const uint32_t index = first_cell + static_cast<uint32_t>(row * ScreenColumns + column) - screen.first_cell;
        return screen.bytes + static_cast<std::size_t>(index) * 2;
    };
    auto blank = [&](const uint8_t* pair) {
        const int background = vga.blink_enabled ? (pair[1] >> 4) & 0x07 : pair[1] >> 4;
        return BlankGlyph(pair[0]) && background == 0;
    };

    int last_row = -1;
    for (int row = 0; row < ScreenRows; ++row) {
        for (int column = 0; column < ScreenColumns; ++column)
            if (!blank(cell(row, column))) last_row = row;
        const uint32_t row_cell = first_cell + static_cast<uint32_t>(row * ScreenColumns);
        if (cursor_shown && cursor_cell >= row_cell && cursor_cell < row_cell + ScreenColumns) last_row = std::max(last_row, row);
    }

    std::string out;
    for (int row = 0; row <= last_row; ++row) {
        int end = ScreenColumns;
        while (end > 0 && blank(cell(row, end - 1))) --end;
        int shown_attribute = -1;
        for (int column = 0; column < end; ++column) {
            const uint8_t* pair = cell(row, column);
            if (pair[1] != shown_attribute) {
                out += Sgr(pair[1], vga.blink_enabled);
                shown_attribute = pair[1];
            }
            AppendUtf8(out, Cp437ToUnicode(pair[0]));
        }
        out += "\x1b[0m\n";
    }
    return out;
}
