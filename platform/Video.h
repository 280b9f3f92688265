// The VGA in 80 x 25 colour text mode: the colour text memory at B800h, the CRT controller, the attribute
// controller's palette and the DAC. The programs write this state through the text-screen driver and the
// port operations; back-ends and the renderer only read it.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int ScreenColumns = 80;
constexpr int ScreenRows = 25;
constexpr int RowBytes = ScreenColumns * 2;
// The text memory seen as one tall page: far more rows than the PC had, so a long document loses nothing.
constexpr int CanvasRows = 1024;
constexpr std::size_t TextMemorySize = static_cast<std::size_t>(CanvasRows) * RowBytes;

// Row r, column c (from 1) at byte (r - 1) * 160 + (c - 1) * 2: character, then attribute.
extern uint8_t TextMemory[TextMemorySize];

// CRT controller registers that this machine acts on:
//   07h overflow (bit 1: vertical display end bit 8, bit 6: bit 9)   09h maximum scan line (bits 0-4: the
//       character's scan lines less one)   12h vertical display end (bits 0-7: the lines shown less one)
//   08h preset row scan (bits 0-4)   0Ah cursor start (bit 5: cursor off)   0Bh cursor end
//   0Ch/0Dh start address high/low, in character cells   0Eh/0Fh cursor location, in character cells
//   13h offset: the logical line width, in pairs of cells (28h: the 80 cells of mode 3)
//   1Bh start address bits 16-19: the page here is taller than 64K cells, so it carries the extension
//       register that SVGA chips had for the same reason
struct CrtController {
    uint8_t index = 0;
    // Mode 3's character height and lines shown (07h, 09h, 12h); ResetVga sets the rest it uses.
    uint8_t regs[0x20] = {0, 0, 0, 0, 0, 0, 0, 0x1F, 0, 0x4F, 0, 0, 0, 0, 0, 0, 0, 0, 0x8F};
};

// DAC: 256 entries of 6-bit red, green, blue, with the port protocol of 3C7h/3C8h/3C9h.
struct Dac {
    uint8_t rgb[256][3] = {};
    uint8_t read_index = 0;
    uint8_t write_index = 0;
    uint8_t component = 0;  // 0 red, 1 green, 2 blue: the next one read or written
    bool reading = false;   // the last index port written was 3C7h
};

// Attribute controller, through port 3C0h: a write alternates between index and data (a read of 3DAh
// sets it back to index); 3C1h reads the data. Registers 00h-0Fh are the palette (attribute_palette);
// the other one this machine acts on is
//   10h mode control: bit 3 blink enable (off: attribute bit 7 is the background's bright bit),
//       bit 2 line graphics enable (C0h-DFh repeat their eighth dot in a ninth column)
//   13h horizontal pixel panning, bits 0-3: the dots the picture moves left. With 9-dot characters
//       8 is none and 0-7 are one to eight dots; with 8-dot characters 0-7 are none to seven dots
// The index keeps bit 5 (palette address source) as written; the screen is not blanked while it is 0.
struct AttributeController {
    uint8_t index = 0x20;
    bool data_next = false;
    uint8_t mode_control = 0x0C;
    uint8_t pixel_panning = 0x08;
};
constexpr uint8_t BlinkEnableBit = 0x08, LineGraphicsBit = 0x04;

// Sequencer, through 3C4h (index) and 3C5h (data), registers 00h-04h:
//   01h clocking mode: bit 0 set = 8-dot characters, clear = 9-dot
//   03h character map select: map A (bits 5, 3-2) for attributes with bit 3 set, map B (bits 4, 1-0) for
//       the rest; with A and B different, bit 3 picks the face of 512 characters and no longer brightens
// with the miscellaneous output register (write 3C2h, read 3CCh), bits 2-3 the dot clock:
//   00 = 25.175 MHz (640 dots a line of 8-dot cells), 01 = 28.322 MHz (720 dots of 9-dot cells).
// Either pairing gives mode 3's 70.086 Hz; the other two would change the frame rate.
struct Sequencer {
    uint8_t index = 0;
    uint8_t regs[5] = {0x03, 0x00, 0x03, 0x00, 0x02};
};
constexpr uint8_t EightDotBit = 0x01;
constexpr uint8_t DotClockBits = 0x0C, DotClock25MHz = 0x00, DotClock28MHz = 0x04;
constexpr uint8_t Mode3MiscOutput = 0x67;

// The shape the monitor gives the picture. Not a VGA register: on the PC it was the monitor's own
// setting (a CRT filled its 4:3 tube whatever the dot count; a monitor could be set to show square
// dots instead). The emulated PC carries it beside the VGA, so the back-ends see it with the picture.
enum class MonitorAspect : uint8_t { Stretched4x3, SquareDots };

// Font memory (plane 2): two maps of 256 characters, 32 scan lines each, bit 7 the leftmost dot. After
// ResetVga it holds the ROM face, which the display draws from its own tables (with the 9-dot
// replacements); `serial` is 0 then, and a new number each time a program loads a face of its own.
struct FontMemory {
    uint8_t glyphs[512][32] = {};
    uint32_t serial = 0;
    // The code page of the face loaded, as DOS's code page switching knew it: what a terminal shows
    // each code as. 437 for the ROM's face and for a face a program drew itself.
    int code_page = 437;
};

struct VgaState {
    CrtController crtc;
    Dac dac;
    uint8_t attribute_palette[16] = {};  // text colour -> DAC index
    AttributeController attribute;
    Sequencer sequencer;
    uint8_t misc_output = Mode3MiscOutput;
    MonitorAspect monitor_aspect = MonitorAspect::Stretched4x3;
    FontMemory font;
    uint64_t generation = 0;  // bumped on every change a back-end must show
};

// Read-only for everything but the port operations, the text-screen driver and ResetVga. VgaReader.h
// reads it, or a copy of it, the way the display does: the registers, the colours, the cursor.
extern VgaState Vga;

// Power-on state of mode 3: the BIOS default DAC and attribute palette, start address 0, cursor on
// scan lines 6-7 at the top left, text memory of grey spaces.
void ResetVga();

// Port I/O of the ports the programs use: 3C0h/3C1h (attribute controller), 3C2h/3CCh (miscellaneous
// output), 3C4h/3C5h (sequencer), 3C7h-3C9h (DAC), 3D4h/3D5h (CRTC), 3DAh (input status: bit 3 is 1
// while the vertical retrace is in progress, from the frame clock; a read resets the 3C0h flip-flop).
void PortOut(uint16_t port, uint8_t value);
// One 16-bit output: the low byte to the port, the high byte to port + 1 (CRTC index/data in one go).
void PortOutWord(uint16_t port, uint16_t value);
uint8_t PortIn(uint16_t port);

// Marks a change of the text memory that did not go through the driver (the interpreter's direct writes).
inline void TouchVideo() { ++Vga.generation; }

// Display options a PC program of the time set itself, through the ports as above. Blinking: the mode
// control register's blink enable (what the BIOS service INT 10h AX=1003h does). Character width: the
// sequencer's clocking mode under a synchronous reset, with the dot clock that keeps mode 3's frame rate.
// The monitor's picture shape (see MonitorAspect).
void SetBlinking(bool on);
// A face of `count` (256 or 512) characters of `height` scan lines (1-32, a row of bytes each, bit 7
// leftmost) into font memory from character 0, as the BIOS's load-font service does through plane 2;
// with 512, the character map select gives attribute bit 3 the second 256. LoadRomFont: the ROM face
// and one map again.
void LoadFont(const uint8_t* glyphs, int count, int height);
void LoadRomFont();
// The face of code page `page` of `height` lines (platform/CodePages.h) into font memory, as LoadFont;
// false, with nothing changed, when the machine has no such face.
bool LoadCodePageFont(int page, int height);
// The attribute palette entries of colours 0-15 := 16 DAC colours of 6-bit red, green and blue, as a
// program set its own palette: the DAC entries the attribute palette points at.
void SetTextPalette(const uint8_t rgb[16][3]);
void SetCharacterDots(int dots);  // 8 or 9
// The character height (1-32 scan lines, the maximum scan line register) and the lines the picture shows
// (the vertical display end: 400, or the EGA's 350), as the BIOS's font services set them; mode 3 is 16
// and 400. The cursor shape is left as it is (clipped to the cell).
void SetCharacterHeight(int lines, int displayed_lines);
void SetMonitorAspect(MonitorAspect aspect);

// The widest logical line the offset register can give: 255 pairs of cells.
constexpr int MaxRowCells = 510;

// Canvas operations of the viewer. ClearCanvas: every cell of the canvas becomes character 0, attribute 0.
// SetCanvasWidth: the logical line holds at least `columns` cells (80 to MaxRowCells; an odd count is
// rounded up to the pair the offset register counts); RowCells (VgaReader.h) is what it holds.
// ShowCanvasAt: the display shows the canvas from scan line p (the character height to a row) and, on a canvas wider
// than the screen, from dot `dot` of its lines (9 or 8 to a cell, as the characters are wide); returns once per frame.
void ClearCanvas();
void SetCanvasWidth(int columns);
void ShowCanvasAt(uint16_t scan_line, uint16_t dot = 0);
// The canvas's first `bytes` bytes only (at most all of it) become character 0, attribute 0.
void ClearCanvasBytes(std::size_t bytes);
