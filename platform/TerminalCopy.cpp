/*
 * Turns a screen snapshot into text with colour sequences for a terminal. A first pass over all
 * rows finds the last one worth printing; a second writes the rows down to it, each without its
 * blank tail. Both passes read cells through the same whole-row start, so they agree on what lies
 * where.
 */
#include "platform/TerminalCopy.h"

#include <algorithm>

#include "platform/Cp437.h"

namespace {

bool BlankGlyph(uint8_t character) { return character == 0x00 || character == 0x20 || character == 0xFF; }

std::string Sgr(const CellColours& look)
{
    std::string sgr = "\x1b[0;";
    // AnsiColour swaps the red and blue bits: VGA 1 (blue) becomes 4, giving 34, and VGA 12
    // (bright red) becomes 1, giving 91.
    sgr += std::to_string((look.fg < 8 ? 30 : 90) + AnsiColour(look.fg & 7)) + ";";
    sgr += std::to_string((look.bg < 8 ? 40 : 100) + AnsiColour(look.bg & 7));
    if (look.blinks) sgr += ";5";
    return sgr + "m";
}

}  // namespace

std::string TerminalCopy(const ScreenSnapshot& screen)
{
    const VgaState& vga = screen.vga;
    const TextCells cells = screen.Cells();
    // Whole rows are what a terminal can show.
    const auto row_cells = static_cast<uint32_t>(RowCells(vga));
    const uint32_t first_cell = WholeRowsStartCell(vga);
    const TextCursor cursor = CursorOf(vga);

    auto cell = [&](int row, int column, uint8_t& character, uint8_t& attribute) {
        cells.At(first_cell + static_cast<uint32_t>(row) * row_cells + static_cast<uint32_t>(column), character,
                 attribute);
    };
    // A space on a coloured background is visible, so it does not count as blank.
    auto blank = [&](int row, int column) {
        uint8_t character, attribute;
        cell(row, column, character, attribute);
        return BlankGlyph(character) && ColoursOf(vga, attribute).bg == 0;
    };

    int last_row = -1;
    for (int row = 0; row < ScreenRows; ++row) {
        for (int column = 0; column < ScreenColumns; ++column)
            if (!blank(row, column)) last_row = row;
        const uint32_t row_cell = first_cell + static_cast<uint32_t>(row) * row_cells;
        // A cursor below the last text still extends the copy to its row.
        if (cursor.shown && cursor.cell >= row_cell && cursor.cell < row_cell + ScreenColumns)
            last_row = std::max(last_row, row);
    }

    std::string out;
    for (int row = 0; row <= last_row; ++row) {
        int end = ScreenColumns;
        while (end > 0 && blank(row, end - 1)) --end;
        // No attribute byte equals -1, so the first cell of each row always writes its colours,
        // which the reset at the previous row's end made necessary.
        int shown_attribute = -1;
        for (int column = 0; column < end; ++column) {
            uint8_t character, attribute;
            cell(row, column, character, attribute);
            if (attribute != shown_attribute) {
                out += Sgr(ColoursOf(vga, attribute));
                shown_attribute = attribute;
            }
            AppendUtf8(out, Cp437ToUnicode(character));
        }
        out += "\x1b[0m\n";
    }
    return out;
}
