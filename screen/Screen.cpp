#include "screen/Screen.h"

#include <cstring>

#include "platform/Keyboard.h"
#include "platform/TextScreen.h"
#include "platform/Video.h"

uint8_t SavedPalette[64][3];

namespace {
// Port roles of the DAC: 3C7h read index, 3C8h write index, 3C9h data (red, green, blue in turn).
constexpr uint16_t DacReadIndex = 0x3C7, DacWriteIndex = 0x3C8, DacData = 0x3C9;
}  // namespace

void ShowScreenImage(const ScreenImage& image)
{
    std::memcpy(TextMemory, image.bytes, static_cast<std::size_t>(image.rows) * RowBytes);
    TouchVideo();
}

void SetPaletteLevel(int level)
{
    for (int i = 0; i < 64; ++i) {
        PortOut(DacWriteIndex, static_cast<uint8_t>(i));
        for (int k = 0; k < 3; ++k) PortOut(DacData, static_cast<uint8_t>(level * SavedPalette[i][k] / 63));
    }
}

void PaletteFadeOut(unsigned step_delay_ms)
{
    for (int i = 0; i < 64; ++i) {
        PortOut(DacReadIndex, static_cast<uint8_t>(i));
        for (int k = 0; k < 3; ++k) SavedPalette[i][k] = PortIn(DacData);
    }
    for (int level = 63; level >= 0; --level) {
        SetPaletteLevel(level);
        Delay(step_delay_ms);
    }
}

void PaletteFadeIn(unsigned step_delay_ms)
{
    for (int level = 0; level <= 63; ++level) {
        SetPaletteLevel(level);
        Delay(step_delay_ms);
    }
}

void HideCursor() { SetCursorType(0x2607); }
void ShowCursor() { SetCursorType(0x0506); }

uint8_t ReadCommandKey()
{
    // A key that reports neither a character nor a scan code (Ctrl+Break's 0/0) is no command.
    uint8_t code = 0;
    while (code == 0) {
        code = ReadKey();
        if (code == 0) code = ReadKey();
    }
    return code;
}

void FlushKeyboard() { DosFlushKeyboard(); }
