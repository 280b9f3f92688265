// PC scan codes and the BIOS pairs of the keys, as a PC BIOS reports them with a US keyboard.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/Keyboard.h"

namespace scan {
constexpr uint8_t Esc = 0x01, Backspace = 0x0E, Tab = 0x0F, Enter = 0x1C, Space = 0x39;
constexpr uint8_t F1 = 0x3B, F2 = 0x3C, F3 = 0x3D, F4 = 0x3E, F5 = 0x3F, F6 = 0x40, F7 = 0x41, F8 = 0x42,
                  F9 = 0x43, F10 = 0x44;
constexpr uint8_t Home = 0x47, Up = 0x48, PgUp = 0x49, Left = 0x4B, Right = 0x4D, End = 0x4F, Down = 0x50,
                  PgDn = 0x51, Ins = 0x52, Del = 0x53;
}  // namespace scan

// The pair for a CP437 character typed plainly: ASCII keys carry their US-layout scan code, other
// characters scan code 0 (as entered with Alt and the keypad). Enter 13/1Ch, Esc 27/01h, Backspace 8/0Eh,
// Tab 9/0Fh.
BiosKey KeyForChar(uint8_t character);
BiosKey ExtendedKey(uint8_t scan_code);  // character 0
// Alt with a letter or digit: character 0 and the Alt scan code (Alt+A 1Eh ..., Alt+1 78h ... Alt+0 81h).
// Returns character 0, scan 0 for other characters.
BiosKey AltKey(char letter_or_digit);
// Shift/Ctrl/Alt forms of the function and cursor keys, as the BIOS reports them.
enum class Modifier { None, Shift, Ctrl, Alt };
BiosKey FunctionKey(int n, Modifier modifier);  // n = 1..10
BiosKey CursorKey(uint8_t plain_scan, Modifier modifier);
// The BIOS reports one modifier per key, looking at Alt first, then Ctrl, then Shift.
Modifier BiosModifier(bool alt, bool ctrl, bool shift);
// Ctrl with a character key as the PC keyboard reports it: Ctrl+letters the control codes 1-26, Ctrl with
// Space, [, \, ], 6, - and 2 their own pairs; none for other keys.
std::optional<BiosKey> CtrlKey(char32_t c);
// A character of typed text as the PC delivers it, in code page 437; the control-range glyphs as the
// Alt+keypad entry gives them, with scan code 0, so that a typed smiley is not Ctrl+A. None when code
// page 437 lacks the character.
std::optional<BiosKey> TypedKey(char32_t c);
