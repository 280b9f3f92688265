// How the VGA in mode 3 reads its own state to make a picture: which cell is where on the screen, which
// colours an attribute shows, where the cursor is and when blinking things are lit. The renderer, the
// terminal writer and the terminal copy of the last screen all read the machine through these and only
// these, so every back-end shows the same screen. Pure: reads the VgaState it is given, owns nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Video.h"

// CRTC registers read here (Video.h has the table): 08h preset row scan, 0Ah/0Bh cursor start/end,
// 0Ch/0Dh and 1Bh the start address, 0Eh/0Fh the cursor location, 13h the logical line width.
inline uint32_t StartCell(const VgaState& vga)
{
    const uint8_t* regs = vga.crtc.regs;
    return static_cast<uint32_t>((regs[0x1B] & 0x0F) << 16 | regs[0x0C] << 8 | regs[0x0D]);
}
inline int PresetRowScan(const VgaState& vga) { return vga.crtc.regs[0x08] & 0x1F; }
// The cells from one text row to the next: the offset register counts them in pairs.
inline int RowCells(const VgaState& vga) { return vga.crtc.regs[0x13] * 2; }

// A character cell is 16 scan lines high in mode 3; the maximum scan line register (09h) gives it.
constexpr int CellScanLines = 16;
inline int CharacterHeight(const VgaState& vga) { return (vga.crtc.regs[0x09] & 0x1F) + 1; }
// The scan lines the picture shows, from the vertical display end (12h, with bits 8-9 in 07h): 400 in
// mode 3, 350 in the EGA's modes. Those past the end of the 400-line picture are not drawn.
inline int DisplayedLines(const VgaState& vga)
{
    const uint8_t overflow = vga.crtc.regs[0x07];
    return ((overflow & 0x02) << 7 | (overflow & 0x40) << 3 | vga.crtc.regs[0x12]) + 1;
}
// The text rows on the screen, whole or in part: 25 in mode 3, 50 with 8 lines in 400, 43 in 350.
inline int ScreenRowsShown(const VgaState& vga)
{
    return (DisplayedLines(vga) + CharacterHeight(vga) - 1) / CharacterHeight(vga);
}

// The first cell of the top row on a display of whole rows (a terminal's cells): each of its rows shows
// the VGA's row that fills most of that row's place on the screen. That is the start address's row until
// the preset row scan has moved more than half of it out of sight, then the row below; at exactly half,
// the start address's row.
inline uint32_t WholeRowsStartCell(const VgaState& vga)
{
    const bool next = 2 * PresetRowScan(vga) > CharacterHeight(vga);
    return StartCell(vga) + (next ? static_cast<uint32_t>(RowCells(vga)) : 0);
}

// The cursor as the VGA draws it: scan lines first_line .. last_line of the cell at `cell`. None when
// cursor start has bit 5 set, or when it lies below the end line (the end clipped to the cell).
struct TextCursor {
    bool shown = false;
    uint32_t cell = 0;
    int first_line = 0;
    int last_line = 0;
};
TextCursor CursorOf(const VgaState& vga);

// Blink timing, in display frames: characters with attribute bit 7 show for 16 frames and hide for 16;
// the cursor shows for 8 and hides for 8.
constexpr uint64_t CharacterBlinkFrames = 32;
constexpr uint64_t CursorBlinkFrames = 16;
inline bool CharacterBlinkVisible(uint64_t frame) { return frame % CharacterBlinkFrames < CharacterBlinkFrames / 2; }
inline bool CursorBlinkVisible(uint64_t frame) { return frame % CursorBlinkFrames < CursorBlinkFrames / 2; }

// The attribute controller's mode control: bit 7 of an attribute blinks, and C0h-DFh fill the ninth dot.
inline bool BlinkEnabled(const VgaState& vga) { return (vga.attribute.mode_control & BlinkEnableBit) != 0; }
inline bool LineGraphicsEnabled(const VgaState& vga) { return (vga.attribute.mode_control & LineGraphicsBit) != 0; }

// The sequencer's character width in dots, 8 or 9, and the width of the picture it scans out.
inline int CharacterDots(const VgaState& vga) { return (vga.sequencer.regs[1] & EightDotBit) != 0 ? 8 : 9; }
inline int PictureDotsWide(const VgaState& vga) { return ScreenColumns * CharacterDots(vga); }

// The character map select's two maps (0 or 1 here: font memory holds two): map A for attributes with
// bit 3 set, map B for the rest.
inline int CharacterMapA(const VgaState& vga) { return (vga.sequencer.regs[3] >> 2) & 1; }
inline int CharacterMapB(const VgaState& vga) { return vga.sequencer.regs[3] & 1; }
inline bool TwoCharacterMaps(const VgaState& vga) { return CharacterMapA(vga) != CharacterMapB(vga); }

// The dots the attribute controller's pixel panning moves the picture left, 0 to one less than a cell:
// in 9-dot characters 8 is none and 0-7 one to eight, in 8-dot characters 0-7 as they are (the rest none).
inline int PanDots(const VgaState& vga)
{
    const int value = vga.attribute.pixel_panning & 0x0F;
    if (CharacterDots(vga) == 9) return value < 8 ? value + 1 : 0;
    return value < 8 ? value : 0;
}

// The frame rate the registers give: mode 3 scans 100 character clocks a line (80 shown) and 449 lines
// a frame, so the rate follows the dot clock over the character width.
double ScannedFrameRateHz(const VgaState& vga);

// What an attribute byte shows: bits 0-3 foreground, 4-6 background, bit 7 blink while blinking is on,
// else the background's bright bit.
struct CellColours {
    uint8_t fg;
    uint8_t bg;
    bool blinks;
};
inline CellColours ColoursOf(const VgaState& vga, uint8_t attribute)
{
    if (BlinkEnabled(vga))
        return {static_cast<uint8_t>(attribute & 0x0F), static_cast<uint8_t>((attribute >> 4) & 0x07),
                (attribute & 0x80) != 0};
    return {static_cast<uint8_t>(attribute & 0x0F), static_cast<uint8_t>(attribute >> 4), false};
}

// The colour that text colour c (0-15) shows, as 8-bit red, green, blue through the attribute palette
// and the DAC's 6-bit entry.
void ColourRgb(const VgaState& vga, uint8_t colour, uint8_t rgb[3]);
void TextColours(const VgaState& vga, uint8_t colours[16][3]);

// A VGA colour's number among a terminal's 16 (SGR 30-37, bright 90-97): the VGA counts blue, green,
// red from bit 0, the terminal red, green, blue. Bit 3 (bright) stays.
inline uint8_t AnsiColour(uint8_t colour)
{
    return static_cast<uint8_t>((colour & 8) | ((colour & 1) << 2) | (colour & 2) | ((colour & 4) >> 2));
}

// Cells first_cell .. first_cell + cell_count - 1 of the text memory, character and attribute bytes.
// The CRT controller addresses cells; a cell outside this range shows blank (character 0, attribute 0).
struct TextCells {
    const uint8_t* bytes = nullptr;
    uint32_t first_cell = 0;
    uint32_t cell_count = 0;

    // The character and attribute at cell `cell`, blank outside the range.
    void At(uint32_t cell, uint8_t& character, uint8_t& attribute) const
    {
        if (cell >= first_cell && cell - first_cell < cell_count) {
            const uint8_t* pair = bytes + static_cast<std::size_t>(cell - first_cell) * 2;
            character = pair[0];
            attribute = pair[1];
        } else {
            character = 0;
            attribute = 0;
        }
    }
};
TextCells AllTextMemory();

// The rows the display can reach from the current start address, copied with the VGA state, so another
// thread can draw the screen while the program goes on writing the machine. The rows lie as far apart as
// the logical line is wide, and a panned row shows one cell more than the screen's 80.
// Fifty rows of 8 lines, and a preset row scan reaching two rows further.
constexpr int SnapshotRows = 400 / 8 + 2;
constexpr uint32_t SnapshotCells = SnapshotRows * MaxRowCells + ScreenColumns + 1;
struct ScreenSnapshot {
    VgaState vga;
    uint32_t first_cell = 0;
    uint32_t cell_count = 0;  // of bytes, those the rows reach
    uint8_t bytes[SnapshotCells * 2] = {};
    TextCells Cells() const { return {bytes, first_cell, cell_count}; }
};
// whole_rows: the snapshot also holds that many rows from WholeRowsStartCell, for a display of whole
// rows that shows more of them than the VGA's lines hold (a terminal shows 25 rows of any height).
// With whole_lines, on a canvas wider than the screen, the rows' whole logical lines (and the cell after
// the last), from the first line's first cell: what a display that keeps whole lines draws from.
void TakeSnapshot(ScreenSnapshot& snapshot, int whole_rows = 0, bool whole_lines = false);
// True when the two hold the same screen; false means the picture may differ.
bool SameScreen(const ScreenSnapshot& a, const ScreenSnapshot& b);
