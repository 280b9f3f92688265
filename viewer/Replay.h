// Replay at modem speed: the viewer's document shown again from its start as it would arrive over a
// serial line (8N1, ten bits a byte), the bytes arriving with the display frames, the view on the
// cursor's row. It owns the speed of the view's last replay; the viewer calls it from its key loops.
#pragma once

#include <cstdint>
#include <string>

// The line speeds that `b` steps through, in bit/s; after the last comes the first again.
inline constexpr uint32_t ReplaySpeeds[] = {2400, 9600, 14400, 28800, 57600};
inline constexpr int ReplaySpeedCount = sizeof ReplaySpeeds / sizeof ReplaySpeeds[0];

// Bytes a line of `bits_per_second` has carried after `frames` display frames: ten bits a byte.
uint64_t ArrivedBytes(uint32_t bits_per_second, uint64_t frames);

// A new view: its first replay runs at the first speed.
void ResetReplaySpeed();

// What the replay needs to know of the piece on view.
struct ReplayedPiece {
    std::string name;         // the file, opened again by name for a text
    bool cells = false;       // BinaryText or XBin: cells that arrive in file order, two bytes each
    int columns = 80;         // the cells of a row in the file, for cells
    int row_scan_lines = 16;  // the character height
    int shown_scan_lines = 400;
};

struct ReplayEnd {
    uint8_t key = 0;              // Esc, Space or Enter as pressed; 0 when the document was all there
    int32_t scroll_position = 0;  // the canvas scan line the view shows at the end
};

// Replays the piece at the next speed from the frame now begun: the canvas is cleared and the bytes
// that have arrived by the start of each frame are shown in it, the view keeping the cursor's row on
// the screen (`pan_dot` sideways, as it is). Another `b` starts again at the next speed. Ends at the
// document's end or on Space, Enter or Esc; then the canvas, the interpreter's state and
// CurrentAttribute are exactly as the whole document left them, and the caption is as it was.
ReplayEnd ReplayDocument(const ReplayedPiece& piece, int32_t pan_dot);
