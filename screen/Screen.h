// The screen helpers that every screen of Kelvane uses: stored full-screen pictures, the palette fades,
// the cursor shapes and the command-key read. They work on the emulated PC of platform/.
#pragma once

#include <cstdint>

#include "platform/KeyCodes.h"

// A stored picture of `rows` rows x 80 cells, character and attribute bytes, rows * 160 bytes.
struct ScreenImage {
    int rows;
    const uint8_t* bytes;
};

// Copies the image unchanged to the start of the text memory, row 1 first; the rows below keep theirs.
void ShowScreenImage(const ScreenImage& image);

// The first 64 DAC entries as the latest PaletteFadeOut read them.
extern uint8_t SavedPalette[64][3];

void PaletteFadeOut(unsigned step_delay_ms);  // saves entries 0-63, then levels 63 down to 0
void PaletteFadeIn(unsigned step_delay_ms);   // levels 0 up to 63 of what the latest fade-out saved
void SetPaletteLevel(int level);              // entries 0-63 := level / 63 of SavedPalette

void HideCursor();  // cursor type 2607h
void ShowCursor();  // cursor type 0506h

// Waits for a key: its character code, or for an extended key its scan code. Never 0. An extended key and
// a character with the same code act alike (Up 48h and "H"): the callers compare the byte alone.
uint8_t ReadCommandKey();

// The codes the screens act on, as ReadCommandKey (and ReadKey) give them: characters by their code,
// extended keys by their scan code.
namespace command {
constexpr uint8_t Backspace = 8, Enter = 13, Esc = 27, Space = 32;
constexpr uint8_t F1 = scan::F1, Home = scan::Home, Up = scan::Up, PgUp = scan::PgUp, End = scan::End,
                  Down = scan::Down, PgDn = scan::PgDn;
}  // namespace command
void FlushKeyboard();  // DOS function 0Ch, AL = 0: discards every waiting key, reads nothing
