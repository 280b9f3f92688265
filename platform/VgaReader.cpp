/*
 * Derives what the display shows from the VGA registers: cursor, frame rate and colours.
 * TakeSnapshot copies the live state and the reachable part of text memory into a block that can
 * then be drawn or compared without touching the machine. SameScreen compares two such blocks by
 * the fields that affect the picture.
 */
#include "platform/VgaReader.h"

#include <algorithm>
#include <cstring>

TextCursor CursorOf(const VgaState& vga)
{
    constexpr uint8_t CursorOffBit = 0x20;
    const uint8_t start = vga.crtc.regs[0x0A];
    TextCursor cursor;
    cursor.cell = static_cast<uint32_t>(vga.crtc.regs[0x0E] << 8 | vga.crtc.regs[0x0F]);
    cursor.first_line = start & 0x1F;
    // An end line below the cell is cut to its last line: 31 in a 16-line cell becomes 15. A start
    // line is not cut, so a start of 14 with an end of 13 shows no cursor.
    cursor.last_line = std::min(vga.crtc.regs[0x0B] & 0x1F, CharacterHeight(vga) - 1);
    cursor.shown = (start & CursorOffBit) == 0 && cursor.first_line <= cursor.last_line;
    return cursor;
}

double ScannedFrameRateHz(const VgaState& vga)
{
    constexpr double ClocksPerLine = 100, LinesPerFrame = 449;
    double dot_clock_hz = 0;
    switch (vga.misc_output & DotClockBits) {
    case DotClock25MHz: dot_clock_hz = 25'175'000; break;
    case DotClock28MHz: dot_clock_hz = 28'322'000; break;
    default: return 0;  // an external clock: no picture this machine can show
    }
    // Both usual pairings come to about 70.09 Hz: 25,175,000 / (100 * 8 * 449) and 28,322,000 /
    // (100 * 9 * 449).
    return dot_clock_hz / (ClocksPerLine * CharacterDots(vga) * LinesPerFrame);
}

void ColourRgb(const VgaState& vga, uint8_t colour, uint8_t rgb[3])
{
    const uint8_t* entry = vga.dac.rgb[vga.attribute_palette[colour & 0x0F]];
    // Spreads 0-63 over 0-255, rounding down: 63 gives 255, 42 gives 170 and 32 gives 129.
    for (int i = 0; i < 3; ++i) rgb[i] = static_cast<uint8_t>((entry[i] & 0x3Fu) * 255 / 63);
}

void TextColours(const VgaState& vga, uint8_t colours[16][3])
{
    for (uint8_t c = 0; c < 16; ++c) ColourRgb(vga, c, colours[c]);
}

TextCells AllTextMemory() { return {TextMemory, 0, static_cast<uint32_t>(TextMemorySize / 2)}; }

void TakeSnapshot(ScreenSnapshot& snapshot, int whole_rows, bool whole_lines)
{
    snapshot.vga = Vga;
    snapshot.first_cell = StartCell(Vga);
    // The rows the picture's lines reach at this character height, or the whole rows asked for; the last
    // ends 80 cells on, 81 when panned.
    constexpr int PictureLines = ScreenRows * CellScanLines;
    const int lines = std::min(DisplayedLines(Vga), PictureLines);
    // With 400 lines of 16-line cells this is 399 / 16 + 1 = 25 rows; a preset row scan of 1
    // uncovers part of another and gives 26.
    const int picture_rows = (PresetRowScan(Vga) + lines - 1) / CharacterHeight(Vga) + 1;
    // When the whole rows start one row further down, the last of them also lies one row further
    // from first_cell.
    const int below = WholeRowsStartCell(Vga) != StartCell(Vga) ? 1 : 0;
    // The cap keeps the copy within the snapshot's fixed buffer.
    const int rows = std::min(SnapshotRows, std::max(picture_rows, whole_rows + below));
    // The last row counts only its visible cells, not the full distance to a next row: 25 rows
    // that lie 80 apart need 24 * 80 + 80 = 2000 cells.
    snapshot.cell_count =
        static_cast<uint32_t>((rows - 1) * RowCells(Vga) + ScreenColumns + (PanDots(Vga) != 0 ? 1 : 0));
    if (whole_lines && RowCells(Vga) > ScreenColumns) {
        // With rows 100 cells apart, a start at cell 230 is column 30 of its line, so the copy
        // begins at 200 and grows by 30 to reach as far as before. The condition above also rules
        // out a division by zero.
        const uint32_t column = snapshot.first_cell % static_cast<uint32_t>(RowCells(Vga));
        snapshot.first_cell -= column;
        snapshot.cell_count = std::max(snapshot.cell_count + column, static_cast<uint32_t>(rows * RowCells(Vga) + 1));
    }
    const std::size_t wanted = static_cast<std::size_t>(snapshot.cell_count) * 2;
    const std::size_t from = static_cast<std::size_t>(snapshot.first_cell) * 2;
    // A start address past the end of text memory gives 0 here; the plain unsigned subtraction
    // would wrap to a huge count.
    const std::size_t available = from < TextMemorySize ? TextMemorySize - from : 0;
    const std::size_t count = std::min(wanted, available);
    if (count > 0) std::memcpy(snapshot.bytes, TextMemory + from, count);
    // Cells past the end of memory become zeros, so nothing from an earlier snapshot in the same
    // block is drawn or compared.
    std::memset(snapshot.bytes + count, 0, wanted - count);
}

// The cell counts are compared first, so the final comparison covers the filled part of both
// blocks; bytes beyond it may be left over and do not count.
bool SameScreen(const ScreenSnapshot& a, const ScreenSnapshot& b)
{
    // The index and port-protocol bytes of the CRTC and DAC and the change counter draw nothing.
    return a.first_cell == b.first_cell && a.cell_count == b.cell_count &&
           a.vga.attribute.mode_control == b.vga.attribute.mode_control &&
           a.vga.attribute.pixel_panning == b.vga.attribute.pixel_panning &&
           a.vga.sequencer.regs[1] == b.vga.sequencer.regs[1] && a.vga.sequencer.regs[3] == b.vga.sequencer.regs[3] &&
           a.vga.font.serial == b.vga.font.serial && a.vga.monitor_aspect == b.vga.monitor_aspect &&
           std::memcmp(a.vga.crtc.regs, b.vga.crtc.regs, sizeof a.vga.crtc.regs) == 0 &&
           std::memcmp(a.vga.dac.rgb, b.vga.dac.rgb, sizeof a.vga.dac.rgb) == 0 &&
           std::memcmp(a.vga.attribute_palette, b.vga.attribute_palette, sizeof a.vga.attribute_palette) == 0 &&
           std::memcmp(a.bytes, b.bytes, static_cast<std::size_t>(a.cell_count) * 2) == 0;
}
