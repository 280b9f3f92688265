/*
 * Draws fixed text pictures by writing cells straight into TextMemory and setting VGA registers,
 * mostly through ports. Both drawing functions start from ResetVga, fill the cells, turn off
 * blinking and the cursor, change one DAC entry, set the pan and call TouchVideo last, once the
 * whole picture is in place. NameOf and ParseKnownView turn a view into text and back, so their
 * field order has to stay the same.
 */
#include "tests/platform/window/KnownScreen.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/VgaReader.h"
#include "platform/Video.h"

namespace {

// Column and row count from 1. Nothing clips the text: a string longer than its row runs on into
// the next one.
void Put(int column, int row, const std::string& text, uint8_t attribute)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Two bytes a cell, character then attribute: column 3 of row 4 starts at 3 * RowBytes +
        // 4.
        const std::size_t at =
            static_cast<std::size_t>(row - 1) * RowBytes + (static_cast<std::size_t>(column - 1) + i) * 2;
        TextMemory[at] = static_cast<uint8_t>(text[i]);
        TextMemory[at + 1] = attribute;
    }
}

// A word written to 0x3D4 puts its low byte in the index register and its high byte in the data
// register after it, so index 0x0D with value 160 goes out as 0xA00D.
void SetCrtc(uint8_t index, uint8_t value) { PortOutWord(0x3D4, static_cast<uint16_t>(index | value << 8)); }

}  // namespace

void DrawKnownScreen()
{
    ResetVga();
    for (int row = 1; row <= 40; ++row) {
        std::string line;
        for (int column = 1; column <= ScreenColumns; ++column)
            line += static_cast<char>(0x20 + (row * 3 + column) % 0x5F);
        // Foreground is 8 to 15 and background 0 to 7, so text never matches its ground; row 3
        // gets 0x3C.
        Put(1, row, line, static_cast<uint8_t>((15 - row % 8) | (row % 8) << 4));
    }
    Put(3, 4, " Kelvane window test ", 0x1F);
    Put(3, 5, "\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xBB \xB0\xB1\xB2\xDB\xDC\xDF \xC4\xC5\xC4 \x01\x02\x03", 0x0E);
    Put(3, 6, "bright backgrounds", 0xF0);
    Put(3, 7, "colour 3 from a changed DAC entry", 0x03);
    // With blinking enabled, bit 7 of an attribute such as 0xF0 would blink the text instead of
    // brightening the background.
    Vga.attribute.mode_control &= static_cast<uint8_t>(~BlinkEnableBit);
    // The index goes first; the three data writes then fill entry 3 as red, green and blue, each 0
    // to 63.
    PortOut(0x3C8, 3);
    for (int component : {10, 50, 30}) PortOut(0x3C9, static_cast<uint8_t>(component));
    // The canvas from its third row and that row's sixth scan line, as the viewer pans it.
    SetCrtc(0x0C, 0);
    // The start address counts cells, not bytes, so two rows of 80 are 160.
    SetCrtc(0x0D, 2 * 80);
    SetCrtc(0x08, 5);
    // Bit 5 of the cursor start register hides the cursor, which would otherwise blink.
    SetCrtc(0x0A, 0x20);
    TouchVideo();
}

void DrawKnownView(const KnownView& view)
{
    ResetVga();
    SetCanvasWidth(view.columns);
    SetCharacterDots(view.dots);
    SetCharacterHeight(view.height, view.lines);
    // Every line different along its whole width, its colours changing every ten cells, so that each dot
    // of a sideways pan shows something else; a letter in every third cell, so that the 8-line letters
    // leave the comparison dots of one colour with neighbours alike.
    const int row_cells = RowCells(Vga);
    for (int row = 0; row < 80; ++row)
        for (int column = 0; column < row_cells; ++column) {
            const std::size_t at = (static_cast<std::size_t>(row) * static_cast<std::size_t>(row_cells) +
                                    static_cast<std::size_t>(column)) *
                                   2;
            const int colour = (row + column / 10) % 8;
            const bool letter = (row + column) % 3 == 0;
            // The solid block wins over a letter in the same cell. Letters stay within 0x21 to
            // 0x7E.
            TextMemory[at] = static_cast<uint8_t>(column % 23 == 5 ? 0xDB
                                                  : letter         ? 0x21 + (row * 3 + column) % 0x5E
                                                                   : 0x20);
            TextMemory[at + 1] = static_cast<uint8_t>((15 - colour) | colour << 4);
        }
    const char* frame = "\xC9\xCD\xCD\xB0\xB1\xB2\xDB\xDC\xDF\xC4\xC5\xC4\xBB";
    // The column bound keeps all 13 cells in one row; with 80 cells, frames start at columns 3 and
    // 40.
    for (int row = 2; row < 60; row += 7)
        for (int column = 3; column + 13 < row_cells; column += 37)
            for (int i = 0; i < 13; ++i) {
                const std::size_t at = (static_cast<std::size_t>(row) * static_cast<std::size_t>(row_cells) +
                                        static_cast<std::size_t>(column + i)) *
                                       2;
                TextMemory[at] = static_cast<uint8_t>(frame[i]);
                TextMemory[at + 1] = 0x0E;
            }
    Vga.attribute.mode_control &= static_cast<uint8_t>(~BlinkEnableBit);
    PortOut(0x3C8, 3);
    for (int component : {10, 50, 30}) PortOut(0x3C9, static_cast<uint8_t>(component));
    SetCrtc(0x0A, 0x20);
    ShowCanvasAt(static_cast<uint16_t>(view.scan_line), static_cast<uint16_t>(view.dot));
    TouchVideo();
}

std::string NameOf(const KnownView& view)
{
    return std::to_string(view.columns) + "," + std::to_string(view.dots) + "," + std::to_string(view.height) + "," +
           std::to_string(view.lines) + "," + std::to_string(view.scan_line) + "," + std::to_string(view.dot);
}

bool ParseKnownView(const char* name, KnownView& view)
{
    char end = 0;
    // The trailing %c catches leftovers: "80,9,16,400,0,0" converts 6 fields, but an extra "x"
    // makes 7 and is refused. A refused name may already have overwritten part of the view.
    return std::sscanf(name, "%d,%d,%d,%d,%d,%d%c", &view.columns, &view.dots, &view.height, &view.lines,
                       &view.scan_line, &view.dot, &end) == 6;
}
