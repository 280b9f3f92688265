// The emulated VGA's picture as a terminal draws it: the frame the display shows (read from a snapshot
// of the text memory at the CRTC start address, the palette and the DAC), and the writer that turns the
// difference between two frames into the bytes a terminal needs. The writer keeps what it last sent;
// nothing else writes that state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/VgaReader.h"
#include "platform/terminal/TerminalCapabilities.h"

// The sequence that puts the terminal's cursor at row, column (from 0).
void AppendCursorMove(std::string& out, int row, int column);

struct DisplayFrame {
    struct Cell {
        uint8_t code;  // of the code page below
        uint8_t fg;    // colour 0-15, the background's colour while a blinking cell is dark
        uint8_t bg;    // colour 0-15 (0-7 while attribute bit 7 blinks)
    };
    Cell cells[ScreenRows][ScreenColumns];
    int code_page = 437;  // of the face in font memory: what the codes show
    uint8_t rgb[16][3];   // what each colour shows through the attribute palette and the DAC
    bool cursor_visible;
    int cursor_row;  // from 0, on the screen (the CRTC location less the start address)
    int cursor_column;
    bool blinking;  // some cell blinks, so the picture changes with the blink phase
};

// The frame as the VGA shows the screen. blink_lit: the blink phase in which blinking characters show.
// Panning moves by whole rows: the top row is WholeRowsStartCell's, the preset row scan is not shown.
void ComposeFrame(const ScreenSnapshot& screen, bool blink_lit, DisplayFrame& frame);

// The sequence that sets the terminal's 16 palette colours back to the user's own, for PaletteSet and
// LinuxConsole; empty for the other modes.
std::string PaletteRestore(ColourMode mode);

class ScreenWriter {
public:
    static constexpr int FadeLevels = 13;
    static constexpr int64_t FadeSettleFrames = 4;
    // The component c (0-255) on the grid of FadeLevels levels, 0 and 255 among them.
    static uint8_t OnFadeGrid(uint8_t c);

    // A terminal that speaks UTF-8 and moves lines with CSI M and L, in the colours of mode.
    explicit ScreenWriter(ColourMode mode);
    explicit ScreenWriter(const TerminalCapabilities& capabilities);

    ColourMode Mode() const { return caps_.colour_mode; }
    // The terminal's screen no longer holds the last frame (cleared, resized, resumed) and its cursor
    // and colours are in their ordinary state: the next Render draws every cell.
    void Invalidate();
    // Appends what turns the terminal's picture from the last frame into this one: rows that moved by
    // the same number of rows moved by the terminal's own scrolling where it can, then only the cells
    // that look different, inside a synchronized update. Appends nothing when nothing changed.
    // frame_index: the display frame it is shown in (counted up). In 24-bit colour a colour that
    // changed within the last FadeSettleFrames frames is fading and goes out on a grid of FadeLevels
    // levels a component, so that a fade sends a cell only when its colour moves by a step of the grid;
    // once it has stayed that long it is at rest and goes out exact. Without a frame index every
    // colour is at rest.
    void Render(const DisplayFrame& frame, std::string& out, int64_t frame_index);
    void Render(const DisplayFrame& frame, std::string& out);
    // Some colour is fading: cells may show it on the grid, so Render must be called again at later
    // frames, also with the same frame, until the colours are at rest and sent exact.
    bool Settling() const { return settling_; }
    // Whether a palette of the terminal was changed since the start, so that it needs restoring.
    bool PaletteChanged() const { return palette_changed_; }

private:
    struct Shown {
        char32_t glyph = 0;
        uint32_t fg = Unknown, bg = Unknown;
    };
    static constexpr uint32_t Unknown = 0xFFFFFFFF;
    struct Pen {
        uint32_t fg, bg;
        bool line_drawing_enabled;
    };
    static bool Matches(const Shown& want, const Shown& shown);
    // The cells of by_rows grouped by the pen they need, each group row by row; false when one pen does.
    static bool OrderByColours(const Shown (&want)[ScreenRows][ScreenColumns], const std::vector<int>& by_rows,
                               std::vector<int>& order);
    // Draws the cells at order (row * ScreenColumns + column) that differ from shown, in that order;
    // shown and pen follow. Whether a cell was drawn.
    bool AppendCells(const DisplayFrame& frame, const Shown (&want)[ScreenRows][ScreenColumns],
                     const std::vector<int>& order, Shown (&shown)[ScreenRows][ScreenColumns], Pen& pen,
                     std::string& body) const;

    void Draw(const DisplayFrame& frame, std::optional<int64_t> frame_index, std::string& out);
    // The cursor from where the pen is (a row or column below 0: not known) to row, column, the shortest way.
    static void AppendMove(std::string& out, int pen_row, int pen_column, int row, int column);
    uint32_t TerminalColour(const DisplayFrame& frame, uint8_t colour) const;
    void AppendColour(std::string& out, uint32_t colour, bool background) const;
    void AppendPalette(const DisplayFrame& frame, std::string& out);
    // Moves rows by the terminal's scrolling when that spares rows being sent; shown_ follows.
    bool AppendScroll(const Shown (&want)[ScreenRows][ScreenColumns], std::string& out);

    TerminalCapabilities caps_;
    Shown shown_[ScreenRows][ScreenColumns];
    Shown want_[ScreenRows][ScreenColumns];   // Render's own: what each cell is to show
    Shown trial_[ScreenRows][ScreenColumns];  // Render's own: shown_ as the other order would leave it
    std::vector<int> order_rows_, order_colours_;
    uint8_t palette_[16][3] = {};
    bool palette_known_ = false;
    bool palette_changed_ = false;
    // The 16 colours of the last frame and the frame in which each last changed, for the fades.
    uint8_t rgb_[16][3] = {};
    int64_t rgb_changed_[16] = {};
    bool rgb_known_ = false;
    bool settling_ = false;
    bool line_drawing_enabled_ = false;
    uint32_t pen_fg_ = Unknown, pen_bg_ = Unknown;
    bool cursor_shown_ = true;  // the terminal's cursor as the user's shell left it
    int cursor_row_ = -1, cursor_column_ = -1;
};
