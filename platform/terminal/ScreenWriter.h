// The emulated VGA's picture as a terminal draws it: the frame the display shows (read from the text
// memory at the CRTC start address, the attribute palette and the DAC), and the writer that turns the
// difference between two frames into the bytes a terminal needs. The writer keeps what it last sent;
// nothing else writes that state.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Video.h"

// How colours reach the terminal: 24-bit SGR; the nearest of xterm's 256; or the Linux console's 16
// SGR colours whose palette entries are set to the DAC's colours (so fades still show there), a bright
// background (blinking off, attribute bit 7) as the console's blink, which it shows as bright.
enum class ColourMode { Direct, Palette256, LinuxConsole };

// TERM and COLORTERM as the environment gives them (null when unset); terminfo_rgb: the terminal's
// description announces direct colour.
ColourMode ChooseColourMode(const char* term, const char* colorterm, bool terminfo_rgb);

// The sequence that puts the terminal's cursor at row, column (from 0).
void AppendCursorMove(std::string& out, int row, int column);

struct DisplayFrame {
    struct Cell {
        uint8_t code;  // CP437
        uint8_t fg;    // colour 0-15, the background's colour while a blinking cell is dark
        uint8_t bg;    // colour 0-15 (0-7 while attribute bit 7 blinks)
    };
    Cell cells[ScreenRows][ScreenColumns];
    uint8_t rgb[16][3];        // what each colour shows through the attribute palette and the DAC
    bool cursor_visible;
    int cursor_row;            // from 0, on the screen (the CRTC location less the start address)
    int cursor_column;
    bool blinking;             // some cell blinks, so the picture changes with the blink phase
};

// The frame as the VGA shows it now. blink_lit: the blink phase in which blinking characters show.
// Panning moves by whole rows: the start address picks the top row, the preset row scan is not shown.
void ComposeFrame(bool blink_lit, DisplayFrame& frame);

class ScreenWriter {
public:
    explicit ScreenWriter(ColourMode mode) : mode_(mode) {}

    ColourMode Mode() const { return mode_; }
    // The terminal's screen no longer holds the last frame (cleared, resized, resumed) and its cursor
    // and colours are in their ordinary state: the next Render draws every cell.
    void Invalidate();
    // Appends what turns the terminal's picture from the last frame into this one: only the cells that
    // look different, inside a synchronized update. Appends nothing when nothing changed.
    void Render(const DisplayFrame& frame, std::string& out);

private:
    struct Shown {
        char32_t glyph = 0;
        uint32_t fg = Unknown, bg = Unknown;
    };
    static constexpr uint32_t Unknown = 0xFFFFFFFF;

    uint32_t TerminalColour(const DisplayFrame& frame, uint8_t colour) const;
    void AppendColour(std::string& out, uint32_t colour, bool background) const;

    ColourMode mode_;
    Shown shown_[ScreenRows][ScreenColumns];
    uint8_t console_palette_[16][3] = {};
    bool console_palette_known_ = false;
    uint32_t pen_fg_ = Unknown, pen_bg_ = Unknown;
    bool cursor_shown_ = true;  // the terminal's cursor as the user's shell left it
    int cursor_row_ = -1, cursor_column_ = -1;
};
