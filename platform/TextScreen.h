// The text-screen driver that all of Kelvane's text output goes through: the cursor, CurrentAttribute and
// its colour operations, console output with the codes 7, 8, 10 and 13, the screen clear, the cursor
// shapes, the millisecond delay, the tone, and the character read of the keyboard.
// CurrentAttribute belongs to this driver; every module may read and change it.
#pragma once

#include <cstdint>
#include <string_view>

// Bits 0-2 foreground, bit 3 intensity, bits 4-6 background, bit 7 blink.
extern uint8_t CurrentAttribute;

// Start-up state: cursor at (1,1), CurrentAttribute = the attribute under the cursor (0x07 here) with
// blink cleared, no pending scan code.
void InitTextScreen();

void TextColor(uint8_t colour);       // attribute := (attribute and 70h) or colour
void TextBackground(uint8_t colour);  // attribute := (attribute and 8Fh) or ((colour and 7) * 16)
void HighVideo();                     // or 08h
void LowVideo();                      // and F7h

// Cursor position (column, row) from (1,1); the BIOS cursor follows it.
void GotoXY(int column, int row);
int WhereX();
int WhereY();

// Rows 1 to 25 become spaces in CurrentAttribute; the cursor goes to (1,1).
void ClrScr();

// Console output at the cursor in CurrentAttribute: 7 sounds the bell, 8 moves left, 10 moves down
// (scrolling rows 1-25 up at row 25), 13 goes to column 1; every other code is shown as its glyph.
// Writing past column 80 continues at column 1 of the next row.
void WriteText(std::string_view bytes);
void WriteLine(std::string_view bytes);  // the bytes, then 13 and 10
void WriteChar(uint8_t code);

// Writes every byte as its glyph, controls included, with the same cursor movement as WriteText.
// For texts from outside (file names, record fields) that must never act as control codes.
void WriteGlyphs(std::string_view bytes);

// BIOS set-cursor-type (interrupt 10h, AH = 01h): CH start scan line (bit 5 hides), CL end scan line.
void SetCursorType(uint16_t cx);

void Delay(unsigned milliseconds);
void Sound(unsigned hertz);
void NoSound();

// The character read: an extended key is read as character 0, then by a second read its scan code.
// KeyPressed is true while a key is in the BIOS buffer or such a scan code is pending.
bool KeyPressed();
uint8_t ReadKey();
