// The interpreter's step of one byte and its commands, which the hot loop of FeedString hands every
// byte it does not take itself, and the parts of them it shares.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace ansi_step {

constexpr uint8_t Bel = 7, Bs = 8, Tab = 9, Lf = 10, Vt = 11, Ff = 12, Cr = 13, Esc = 27;

// Attribute bits: 0-2 foreground, 3 intensity, 4-6 background, 7 blink.
constexpr uint8_t ForegroundBits = 0x07, IntensityBit = 0x08, BackgroundBits = 0x70, BlinkBit = 0x80;

// Values that would not fit 16 signed bits stop here, so no clamp of the cursor commands can be escaped.
constexpr int ParameterCeiling = 32767;

// The bytes the character writer shows as glyphs in the current dialect (SetDialect chooses).
extern const std::array<bool, 256>* printable;
// PCBoard: the first hex digit of a code; Avatar: the row, or the character repeated.
extern uint8_t pending_digit;

// One parser step, as FeedByte takes it, on the state in memory.
void Step(uint8_t byte);
// The command of a final byte with its parameter bytes (digits and ";"), on the state in memory.
void RunCommand(uint8_t final_byte, std::string_view parameter_text);
// The attribute after the codes of an "m" sequence's parameter bytes.
uint8_t Renditions(uint8_t attribute, const uint8_t* at, const uint8_t* end);
bool IsParameterByte(uint8_t byte);
// One of the finals with a command: A B C D H f J K m s u.
bool IsFinalByte(uint8_t byte);

}  // namespace ansi_step
