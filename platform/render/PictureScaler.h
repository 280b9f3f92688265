// The 720 x 400 (or 640 x 400) picture enlarged to the shape the monitor gives it, at any frame size, with sharp
// dots: as if enlarged by whole dots without smoothing and then brought to the frame smoothly, so a dot
// keeps its colour and only the edges between dots are blended. Draws only what changed, so a blinking
// cursor costs a few rows, not a frame, and a glide over dark art costs the art. Pure, no SDL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/render/TextRenderer.h"

struct PictureArea {
    int x = 0, y = 0, width = 0, height = 0;
};

// The picture as the monitor shows it: its dots across (720, or 640 with 8-dot characters; always 400
// down), stretched to the 4:3 of a CRT or with square dots (8:5 for 640, 9:5 for 720).
struct PictureShape {
    int dots_wide = PictureWidth;
    bool square_dots = false;
    bool operator==(const PictureShape&) const = default;
};
PictureShape PictureShapeOf(const VgaState& vga);

// The largest area of the shape's proportions that fits a frame, centred.
PictureArea PictureAreaIn(int frame_width, int frame_height, PictureShape shape = {});

// Where red, green and blue sit in a 32-bit frame pixel.
struct PixelLayout {
    int red_shift = 16, green_shift = 8, blue_shift = 0;
    bool operator==(const PixelLayout&) const = default;
};

// A part of the frame that was drawn.
struct FrameRect {
    int x = 0, y = 0, width = 0, height = 0;
};

// One line of the picture, already brought to the area's width in the frame's layout (ScaleLine), and
// the codes of its cells (TextLineCodes): two lines with equal codes have equal pixels.
struct WideLine {
    const uint32_t* pixels = nullptr;  // null: not given, the frame rows that need it are left
    const uint32_t* codes = nullptr;   // null: nothing to compare with
    bool changed = true;               // without codes: the line differs from what the frame shows
};

class PictureScaler {
public:
    void SetFrame(int width, int height, PixelLayout layout = {}, PictureShape shape = {});
    const PictureArea& Area() const { return area_; }
    PixelLayout Layout() const { return layout_; }
    PictureShape Shape() const { return shape_; }

    // A picture line of the shape's dots_wide pixels 0x00RRGGBB as the area's width of frame pixels.
    void ScaleLine(const uint32_t* line, uint32_t* wide) const;

    // The area's columns take the same dots again PhaseDots() dots further on, PhasePixels() columns to
    // the right (720 dots in 1080 columns: every 2 dots, 3 columns). So a line wider than the picture,
    // scaled once for each of those phases, shows the picture from any dot by an offset. 0: the columns
    // do not repeat so (the area is 0 wide).
    int PhaseDots() const { return phase_dots_; }
    int PhasePixels() const { return phase_pixels_; }
    // The frame pixels of a wide line of `dots` pixels from dot `phase` (below PhaseDots) on: pixel
    // k * PhasePixels() + x is column x of the picture taken from dot phase + k * PhaseDots(). WidePixels
    // counts them; ScaleWide makes pixels first .. first + count - 1 of them (within WidePixels) into the
    // same places of wide. WideDots gives the dots of the line those pixels blend, [first, last).
    int WidePixels(int dots, int phase) const;
    void ScaleWide(const uint32_t* line, int phase, int first, int count, uint32_t* wide) const;
    void WideDots(int phase, int first, int count, int& first_dot, int& last_dot) const;

    // Draws the frame from the picture's 400 lines. With whole, every pixel of the frame, the black
    // border too; else the frame rows whose lines changed, and of those only the cells whose codes differ
    // from what the frame shows. Returns the parts drawn, few and coalesced, for sending to the display.
    const std::vector<FrameRect>& DrawLines(const WideLine* lines, bool whole, uint32_t* frame,
                                            std::size_t pitch_pixels);

    // The same from a whole picture (dots_wide x 400 pixels 0x00RRGGBB) of which rows first_row to last_row
    // (inclusive) changed. Returns the frame rows drawn, [first, last).
    struct Rows {
        int first = 0, last = 0;
    };
    Rows Draw(const uint32_t* picture, int first_row, int last_row, bool whole, uint32_t* frame,
              std::size_t pitch_pixels, PixelLayout layout);

private:
    struct Tap {
        uint16_t from = 0, to = 0;  // the picture dots blended, the same one inside a dot
        uint16_t weight = 0;        // of `to`, in 256ths
    };
    void AddSpan(int y, int x0, int x1);

    int frame_width_ = 0, frame_height_ = 0;
    PixelLayout layout_;
    PictureShape shape_;
    PictureArea area_;
    std::vector<Tap> columns_, rows_;
    int phase_dots_ = 0, phase_pixels_ = 0;
    std::vector<int> cell_first_x_, cell_last_x_;  // the area's columns that a cell's dots reach, [first, last)
    // What the frame rows that blend each picture line show of it: its codes; valid only where
    // shown_valid_. In a drawing, the cells of each line that differ, whether the line could be compared,
    // and whether a row of it was left undrawn.
    std::vector<uint32_t> shown_codes_;
    std::vector<uint8_t> shown_valid_;
    std::vector<uint64_t> line_masks_;
    std::vector<uint8_t> comparable_, lost_;
    std::vector<FrameRect> rects_;
    std::vector<int64_t> used_;   // pixels drawn inside each rect, against its area
    std::size_t open_from_ = 0;   // the rects before this one end above the row being drawn
    std::vector<uint32_t> wide_;  // Draw's picture lines, scaled
};
