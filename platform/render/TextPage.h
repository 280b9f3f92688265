// The text screen kept as the rows of pixels a frame is made of: each text row is drawn once, at the
// frame's width, and drawn again only when its key (its cells, a blink phase or the cursor in it) or the
// colours change. Panning the screen by scan lines, as the viewer glides, then moves over rows already
// drawn. A canvas wider than the screen is kept as whole lines, scaled once for each phase of the
// scaler's columns, so that a sideways pan moves over lines already drawn too. Pure, no SDL: the window's own pixels
// are made from it through the PictureScaler.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/render/PictureScaler.h"
#include "platform/render/TextRenderer.h"

class TextPage {
public:
    // Brings the picture's lines up to date for the screen in frame `frame`, at the scaler's width, pixel
    // layout and shape (which the caller sets to the screen's, PictureShapeOf). True when everything was drawn anew
    // (other colours, another width): the frame shows nothing of it yet.
    bool Update(const TextCells& cells, const VgaState& vga, uint64_t frame, const PictureScaler& scaler);
    // The picture's 400 lines, valid until the next Update.
    const WideLine* Lines() const { return lines_.data(); }
    const PictureUse& Use() const { return use_; }
    // Text rows drawn since the page was made: for measuring.
    uint64_t RowsDrawn() const { return rows_drawn_; }

private:
    struct Row {
        TextRowKey key;  // of a wide row: all but its cells, which are in wide_cells
        bool valid = false;
        uint64_t used = 0;                    // the Update that last needed it
        std::vector<uint32_t> codes, pixels;  // a character height of lines of codes, and of pixels at the width
        // A row of a canvas wider than the screen is its whole logical line and the first cell of the next
        // (which a panned view of the line's last 80 reaches), drawn once for every view of it.
        bool wide = false;
        int cells = 0;  // of the line
        uint64_t hash = 0;
        std::vector<uint8_t> wide_cells;
        // codes holds the line's own cell codes, a character height of lines of padded_cells each; the
        // codes of the screen's cell-wide slots panned by d dots are pan_codes[d] (cells a line, slot j
        // from cell j), and the frame pixels of phase f phase_pixels[f] (phase_width a line), made
        // when a view first needs them: the pixels a segment of segment_pixels at a time, bit s of
        // segments_made[f] saying segment s is.
        int padded_cells = 0, phase_width = 0, segment_pixels = 0;
        std::vector<std::vector<uint32_t>> pan_codes, phase_pixels;
        std::vector<uint64_t> segments_made;
        std::size_t Bytes() const;
        void Release();
    };
    Row& RowFor(const TextRowKey& key, const uint8_t* wide_cells = nullptr, int cells = 0, uint64_t hash = 0);
    // The view of a wide canvas kept as whole lines: false when this screen is drawn row by row as shown.
    bool WideView(const VgaState& vga, const PictureScaler& scaler) const;
    void DrawWideRow(Row& row, const VgaState& vga, const PictureScaler& scaler);
    const uint32_t* PanCodes(Row& row, int pan);
    const uint32_t* PhasePixels(Row& row, int phase, int first, int count, const PictureScaler& scaler);
    void KeepWideRowsWithin(std::size_t bytes);

    // A screen's rows (up to 52, of 8 lines) and those just panned away from.
    std::vector<Row> rows_ = std::vector<Row>(80);
    std::vector<WideLine> lines_ = std::vector<WideLine>(PictureHeight);
    uint32_t colours_[16] = {};
    int width_ = -1;
    PixelLayout layout_;
    PictureShape shape_;  // the scaler's, which the rows' pixels were scaled for
    uint64_t updates_ = 0, rows_drawn_ = 0;
    PictureUse use_;
    std::vector<uint32_t> line_;  // one line at the picture's width, before scaling
    std::vector<uint8_t> key_cells_;
};
