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

constexpr uint8_t CursorOffBit = 0x20;

uint32_t CursorCell(const VgaState& vga) { return static_cast<uint32_t>(vga.crtc.regs[0x0E] << 8 | vga.crtc.regs[0x0F]); }
uint32_t StartCell(const VgaState& vga)
{
    return static_cast<uint32_t>((vga.crtc.regs[0x1B] & 0x0F) << 16 | vga.crtc.regs[0x0C] << 8 | vga.crtc.regs[0x0D]);
}
int PresetRowScan(const VgaState& vga) { return vga.crtc.regs[0x08] & 0x1F; }

bool LineGraphics(uint8_t character) { return character >= 0xC0 && character <= 0xDF; }

// The sixteen text colours through the attribute palette and the DAC, the way TextColourRgb gives them,
// but for a VGA state that need not be the live one.
void TextColours(const VgaState& vga, uint8_t colours[16][3])
{
    for (int c = 0; c < 16; ++c) {
        const uint8_t* dac = vga.dac.rgb[vga.attribute_palette[c]];
        for (int k = 0; k < 3; ++k) {
            const unsigned six = dac[k] & 0x3Fu;
            colours[c][k] = static_cast<uint8_t>(six * 255 / 63);
        }
    }
}

}  // namespace

TextCells AllTextMemory() { return {TextMemory, 0, static_cast<uint32_t>(TextMemorySize / 2)}; }

void TakeSnapshot(ScreenSnapshot& snapshot)
{
    snapshot.vga = Vga;
    snapshot.first_cell = StartCell(Vga);
    const std::size_t from = static_cast<std::size_t>(snapshot.first_cell) * 2;
    const std::size_t available = from < TextMemorySize ? TextMemorySize - from : 0;
    const std::size_t count = std::min(sizeof snapshot.bytes, available);
    if (count > 0) std::memcpy(snapshot.bytes, TextMemory + from, count);
    std::memset(snapshot.bytes + count, 0, sizeof snapshot.bytes - count);
}

bool SameScreen(const ScreenSnapshot& a, const ScreenSnapshot& b)
{
    // The index and port-protocol bytes of the CRTC and DAC and the change counter draw nothing.
    return a.first_cell == b.first_cell && a.vga.blink_enabled == b.vga.blink_enabled &&
           std::memcmp(a.vga.crtc.regs, b.vga.crtc.regs, sizeof a.vga.crtc.regs) == 0 &&
           std::memcmp(a.vga.dac.rgb, b.vga.dac.rgb, sizeof a.vga.dac.rgb) == 0 &&
           std::memcmp(a.vga.attribute_palette, b.vga.attribute_palette, sizeof a.vga.attribute_palette) == 0 &&
           std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}

namespace {

// Dots go out through the writer: Row(y) at the start of each scan line, then Dot(colour) for each dot.
template <typename Writer>
PictureUse Scan(const TextCells& cells, const VgaState& vga, uint64_t frame, Writer& out)
{
    PictureUse use;

    const uint32_t start = StartCell(vga);
    const int preset = PresetRowScan(vga);
    const uint32_t cursor_cell = CursorCell(vga);
    const int cursor_start = vga.crtc.regs[0x0A] & 0x1F;
    const int cursor_end = std::min(vga.crtc.regs[0x0B] & 0x1F, CellHeight - 1);
    const bool cursor_shape = (vga.crtc.regs[0x0A] & CursorOffBit) == 0 && cursor_start <= cursor_end;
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
            if (cell >= cells.first_cell && cell - cells.first_cell < cells.cell_count) {
                const uint8_t* pair = cells.bytes + static_cast<std::size_t>(cell - cells.first_cell) * 2;
                character = pair[0];
                attribute = pair[1];
            }
            const int fg = attribute & 0x0F;
            const int bg = vga.blink_enabled ? (attribute >> 4) & 0x07 : attribute >> 4;

            // The character generator holds eight dots a scan line; the ninth is made by the rule.
            const unsigned eight = VgaFont9x16[character][line] >> 1u;
            unsigned dots = eight << 1 | (LineGraphics(character) ? eight & 1 : 0);  // bit 8 leftmost
            if (vga.blink_enabled && (attribute & 0x80) != 0) {
                use.character_blink = true;
                if (!blink_phase) dots = 0;
            }
            if (cursor_shape && cell == cursor_cell) {
                use.cursor = true;
                if (cursor_phase && line >= cursor_start && line <= cursor_end) dots = 0x1FF;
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
