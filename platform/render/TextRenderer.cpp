#include "platform/render/TextRenderer.h"

#include <algorithm>
#include <cstring>

#include "platform/Clock.h"
#include "platform/render/VgaFont.h"

// How mode 3 scans a frame out:
//   scan line y of the screen is scan line (preset row scan + y) of the text, 16 to a row;
//   text row r starts at cell start address + 80 r; attribute bits 0-3 foreground, 4-6 background,
//   bit 7 blink (or bright background when blinking is off);
//   characters C0h-DFh repeat their eighth dot in the ninth column (line graphics), the rest leave it blank;
//   the cursor fills scan lines cursor start .. cursor end of its cell in the foreground colour, none when
//   cursor start has bit 5 set or is below the end.

namespace {

bool LineGraphics(uint8_t character) { return character >= 0xC0 && character <= 0xDF; }

// Dots go out through the writer: Row(y) at the start of each scan line, then Dot(colour) for each dot.
template <typename Writer>
PictureUse Scan(const TextCells& cells, const VgaState& vga, uint64_t frame, Writer& out)
{
    PictureUse use;

    const uint32_t start = StartCell(vga);
    const int preset = PresetRowScan(vga);
    const TextCursor cursor = CursorOf(vga);
    const bool cursor_phase = CursorBlinkVisible(frame);
    const bool blink_phase = CharacterBlinkVisible(frame);

    for (int y = 0; y < PictureHeight; ++y) {
        const int text_line = preset + y;
        const int line = text_line % CellHeight;
        const uint32_t row_cell = start + static_cast<uint32_t>(text_line / CellHeight) * ScreenColumns;
        out.Row(y);
        for (int column = 0; column < ScreenColumns; ++column) {
            const uint32_t cell = row_cell + static_cast<uint32_t>(column);
            uint8_t character = 0;
            uint8_t attribute = 0;
            cells.At(cell, character, attribute);
            const CellColours look = ColoursOf(vga, attribute);
            const int fg = look.fg;
            const int bg = look.bg;

            // The character generator holds eight dots a scan line; the ninth is made by the rule.
            const unsigned eight = VgaFont9x16[character][line] >> 1u;
            unsigned dots = eight << 1 | (LineGraphics(character) ? eight & 1 : 0);  // bit 8 leftmost
            if (look.blinks) {
                use.character_blink = true;
                if (!blink_phase) dots = 0;
            }
            if (cursor.shown && cell == cursor.cell) {
                use.cursor = true;
                if (cursor_phase && line >= cursor.first_line && line <= cursor.last_line) dots = 0x1FF;
            }
            for (int dot = CellWidth - 1; dot >= 0; --dot) out.Dot((dots >> dot & 1) != 0 ? fg : bg);
        }
    }
    return use;
}

}  // namespace

PictureUse RenderPicture(const TextCells& cells, const VgaState& vga, uint64_t frame, uint8_t* rgb)
{
    struct Writer {
        uint8_t colours[16][3];
        uint8_t* picture;
        uint8_t* out = nullptr;
        void Row(int y) { out = picture + static_cast<std::size_t>(y) * PictureWidth * 3; }
        void Dot(int colour)
        {
            out[0] = colours[colour][0];
            out[1] = colours[colour][1];
            out[2] = colours[colour][2];
            out += 3;
        }
    } writer{{}, rgb};
    TextColours(vga, writer.colours);
    return Scan(cells, vga, frame, writer);
}

PictureUse RenderPictureXrgb(const TextCells& cells, const VgaState& vga, uint64_t frame, uint32_t* pixels)
{
    struct Writer {
        uint32_t colours[16];
        uint32_t* picture;
        uint32_t* out = nullptr;
        void Row(int y) { out = picture + static_cast<std::size_t>(y) * PictureWidth; }
        void Dot(int colour) { *out++ = colours[colour]; }
    } writer{{}, pixels};
    uint8_t colours[16][3];
    TextColours(vga, colours);
    for (int c = 0; c < 16; ++c)
        writer.colours[c] =
            static_cast<uint32_t>(colours[c][0]) << 16 | static_cast<uint32_t>(colours[c][1]) << 8 | colours[c][2];
    return Scan(cells, vga, frame, writer);
}

std::vector<uint8_t> RenderScreen(uint64_t frame)
{
    std::vector<uint8_t> rgb(PictureBytes);
    RenderPicture(AllTextMemory(), Vga, frame, rgb.data());
    return rgb;
}

std::vector<uint8_t> RenderScreen() { return RenderScreen(FrameNumber()); }
