// The 720 x 400 picture enlarged to the 4:3 shape a VGA monitor gave it, at any frame size, with sharp
// dots: as if enlarged by whole dots without smoothing and then brought to the frame smoothly, so a dot
// keeps its colour and only the edges between dots are blended. Draws only the rows that changed, so a
// blinking cursor costs a few rows, not a frame. Owns its scaling tables and a row cache; pure, no SDL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct PictureArea {
    int x = 0, y = 0, width = 0, height = 0;
};

// The largest 4:3 area that fits a frame, centred.
PictureArea PictureAreaIn(int frame_width, int frame_height);

// Where red, green and blue sit in a 32-bit frame pixel.
struct PixelLayout {
    int red_shift = 16, green_shift = 8, blue_shift = 0;
};

class PictureScaler {
public:
    void SetFrame(int width, int height);
    const PictureArea& Area() const { return area_; }

    // Draws the frame rows that show picture rows first_row to last_row (inclusive) of the picture (720 x
    // 400 pixels 0x00RRGGBB), and with whole also every other row and the black border. Returns the frame
    // rows drawn, [first, last).
    struct Rows {
        int first = 0, last = 0;
    };
    Rows Draw(const uint32_t* picture, int first_row, int last_row, bool whole, uint32_t* frame, std::size_t pitch_pixels,
              PixelLayout layout);

private:
    struct Tap {
        uint16_t from = 0, to = 0;  // the picture dots blended, the same one inside a dot
        uint16_t weight = 0;        // of `to`, in 256ths
    };
    const uint32_t* WideRow(const uint32_t* picture, int row);

    int frame_width_ = 0, frame_height_ = 0;
    PictureArea area_;
    std::vector<Tap> columns_, rows_;
    std::vector<uint32_t> wide_;          // picture rows scaled to the area's width, 0x00RRGGBB
    std::vector<uint32_t> wide_stamp_;    // the Draw call each wide row was made for
    uint32_t stamp_ = 0;
};
