/*
 * Keeps a 1-based cursor and writes character and attribute pairs straight into text memory.
 * Console bytes pass through ConsoleByte, which acts on control codes and hands the rest to
 * PutGlyph; WriteGlyphs calls PutGlyph directly. The cursor moves in local variables while a text
 * is written, and MoveBiosCursor copies it to the VGA registers once at the end. Keyboard reads
 * share one pending scan code.
 */
#include "platform/TextScreen.h"

#include <cstring>

#include "platform/Clock.h"
#include "platform/Keyboard.h"
#include "platform/Video.h"

uint8_t CurrentAttribute = 0x07;

namespace {

int cursor_column = 1;
int cursor_row = 1;
// -1 means none, so a scan code of 0 can still be pending.
int pending_scan = -1;  // the scan code of an extended key whose character 0 was read

uint8_t* Cell(int column, int row) { return &TextMemory[(row - 1) * RowBytes + (column - 1) * 2]; }

void MoveBiosCursor()
{
    // The registers hold a cell number counted from 0, high byte first: column 80 of row 25 is 24
    // * 80 + 79 = 1999, or 07CFh, stored as 07h and CFh.
    const uint16_t location = static_cast<uint16_t>((cursor_row - 1) * ScreenColumns + (cursor_column - 1));
    Vga.crtc.regs[0x0E] = static_cast<uint8_t>(location >> 8);
    Vga.crtc.regs[0x0F] = static_cast<uint8_t>(location & 0xFF);
    // The registers are written directly, so the change counter has to be raised here.
    ++Vga.generation;
}

void ScrollUp()
{
    // Source and destination overlap by all but one row, which memmove allows and memcpy does not.
    std::memmove(Cell(1, 1), Cell(1, 2), static_cast<std::size_t>(RowBytes) * (ScreenRows - 1));
    uint8_t* last = Cell(1, ScreenRows);
    for (int c = 0; c < ScreenColumns; ++c) {
        last[c * 2] = ' ';
        last[c * 2 + 1] = CurrentAttribute;
    }
}

void LineFeed()
{
    if (cursor_row < ScreenRows) {
        ++cursor_row;
    } else {
        // The cursor stays on the bottom row, which is now blank in the current attribute.
        ScrollUp();
    }
}

void PutGlyph(uint8_t code)
{
    uint8_t* cell = Cell(cursor_column, cursor_row);
    cell[0] = code;
    cell[1] = CurrentAttribute;
    // The wrap comes right after the glyph in column 80, not before the next one, so a glyph at
    // column 80 of row 25 scrolls the screen at once.
    if (++cursor_column > ScreenColumns) {
        cursor_column = 1;
        LineFeed();
    }
}

void ConsoleByte(uint8_t code)
{
    switch (code) {
    case 7:
        Sound(800);
        Delay(100);
        NoSound();
        break;
    case 8:
        // Moves only: the character stepped back over stays on the screen, and column 1 is a stop.
        if (cursor_column > 1) --cursor_column;
        break;
    case 10: LineFeed(); break;
    case 13: cursor_column = 1; break;
    default: PutGlyph(code); break;
    }
}

void Announce(std::string_view bytes)
{
    // A back-end without a console_text hook is simply passed over.
    const Backend* backend = CurrentBackend();
    if (backend != nullptr && backend->console_text != nullptr)
        backend->console_text(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace

void InitTextScreen()
{
    cursor_column = 1;
    cursor_row = 1;
    pending_scan = -1;
    // The colour under the cursor when the program starts, blink cleared; a Linux console starts in
    // light grey on black.
    CurrentAttribute = 0x07;
    MoveBiosCursor();
}

// Blink is cleared unless `colour` brings it along: 8Eh over attribute 17h gives 9Eh, blinking
// yellow on the old blue.
void TextColor(uint8_t colour) { CurrentAttribute = static_cast<uint8_t>((CurrentAttribute & 0x70) | colour); }
void TextBackground(uint8_t colour)
{
    // Foreground and blink stay: colour 1 over attribute 07h gives 17h.
    CurrentAttribute = static_cast<uint8_t>((CurrentAttribute & 0x8F) | ((colour & 7) << 4));
}
void HighVideo() { CurrentAttribute = static_cast<uint8_t>(CurrentAttribute | 0x08); }
void LowVideo() { CurrentAttribute = static_cast<uint8_t>(CurrentAttribute & 0xF7); }

void GotoXY(int column, int row)
{
    // A position off the screen is ignored and the cursor stays where it was, which keeps Cell
    // inside the visible rows.
    if (column < 1 || column > ScreenColumns || row < 1 || row > ScreenRows) return;
    cursor_column = column;
    cursor_row = row;
    MoveBiosCursor();
}

int WhereX() { return cursor_column; }
int WhereY() { return cursor_row; }

void ClrScr()
{
    // One blank row made once and copied to each row of the screen.
    uint8_t blank[ScreenColumns * 2];
    for (int c = 0; c < ScreenColumns; ++c) {
        blank[c * 2] = ' ';
        blank[c * 2 + 1] = CurrentAttribute;
    }
    for (int row = 1; row <= ScreenRows; ++row) std::memcpy(Cell(1, row), blank, sizeof blank);
    cursor_column = 1;
    cursor_row = 1;
    MoveBiosCursor();
}

void WriteText(std::string_view bytes)
{
    // The back-end gets the whole text before its bytes act on the screen, control codes included.
    // WriteGlyphs makes no such call.
    Announce(bytes);
    for (char c : bytes) ConsoleByte(static_cast<uint8_t>(c));
    MoveBiosCursor();
}

void WriteLine(std::string_view bytes)
{
    WriteText(bytes);
    WriteText("\r\n");
}

void WriteChar(uint8_t code) { WriteText(std::string_view(reinterpret_cast<const char*>(&code), 1)); }

void WriteGlyphs(std::string_view bytes)
{
    for (char c : bytes) PutGlyph(static_cast<uint8_t>(c));
    MoveBiosCursor();
}

void SetCursorType(uint16_t cx)
{
    // A cx of 0607h puts 6 in the start register and 7 in the end register; 2000h sets the start's
    // bit 5 and hides the cursor.
    Vga.crtc.regs[0x0A] = static_cast<uint8_t>(cx >> 8);
    Vga.crtc.regs[0x0B] = static_cast<uint8_t>(cx & 0xFF);
    ++Vga.generation;
}

void Delay(unsigned milliseconds) { DelayMs(milliseconds); }

void Sound(unsigned hertz)
{
    const Backend* backend = CurrentBackend();
    if (backend != nullptr && backend->tone != nullptr) backend->tone(hertz);
}

void NoSound() { Sound(0); }

bool KeyPressed() { return pending_scan >= 0 || BiosKeyWaiting(); }

uint8_t ReadKey()
{
    // The pending scan code goes out before a new key is fetched, and is cleared so that it is
    // delivered once.
    if (pending_scan >= 0) {
        const auto scan_code = static_cast<uint8_t>(pending_scan);
        pending_scan = -1;
        return scan_code;
    }
    const BiosKey key = BiosReadKey();
    if (key.character == 0) pending_scan = key.scan;
    return key.character;
}
