// The interpreter's step of one byte and its commands, which the hot loop of FeedString hands every
// byte it does not take itself, and the parts of them it shares.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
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

// ANSI colour order (black, red, green, yellow, blue, magenta, cyan, white) to the PC's: bits 0 and 2
// exchanged.
inline constexpr uint8_t PcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// What each code does: attribute := (attribute and keep) or set, except reverse video (7). Codes from
// 48 on share the last entry, which changes nothing.
struct RenditionStep {
    uint8_t keep, set;
};
inline constexpr int ReverseVideo = 7, NoRendition = 48;
inline constexpr std::array<RenditionStep, NoRendition + 1> RenditionSteps = [] {
    std::array<RenditionStep, NoRendition + 1> steps{};
    for (auto& step : steps) step = {0xFF, 0};
    steps[0] = {0, 0x07};
    steps[1] = {0xFF, IntensityBit};
    steps[5] = {0xFF, BlinkBit};
    for (int c = 0; c < 8; ++c) {
        steps[30 + c] = {static_cast<uint8_t>(~ForegroundBits), PcColour[c]};
        steps[40 + c] = {static_cast<uint8_t>(~BackgroundBits), static_cast<uint8_t>(PcColour[c] << 4)};
    }
    return steps;
}();

// Reverse video clears intensity first, so 1;7 ends dim and 7;1 bright; the blink bit stays. Out of
// line, so that the common codes do not compute it too.
[[gnu::noinline]] inline uint8_t Reversed(uint8_t attribute)
{
    attribute &= static_cast<uint8_t>(~IntensityBit);
    const uint8_t foreground = attribute & ForegroundBits;
    const uint8_t background = static_cast<uint8_t>((attribute & BackgroundBits) >> 4);
    return static_cast<uint8_t>((attribute & BlinkBit) | (foreground << 4) | background);
}

inline uint8_t Rendition(uint8_t attribute, int code)
{
    if (code == ReverseVideo) [[unlikely]]
        return Reversed(attribute);
    const RenditionStep step = RenditionSteps[static_cast<std::size_t>(std::min(code, NoRendition))];
    return static_cast<uint8_t>((attribute & step.keep) | step.set);
}

// Takes the parameters of the open sequence from the front, as the commands consume ParamText: a lone
// number is taken whole, otherwise the digits before the first ";" (0 when none) and that ";" with them.
// ParamText holds only digits and ";", so both cases are "leading digits, then skip one ;".
struct ParameterReader {
    std::string_view rest;

    bool Empty() const { return rest.empty(); }

    int Take()
    {
        int value = 0;
        std::size_t i = 0;
        while (i < rest.size() && rest[i] != ';') {
            value = value * 10 + (rest[i] - '0');
            if (value > ParameterCeiling) value = ParameterCeiling;
            ++i;
        }
        if (i < rest.size()) ++i;  // the ";"
        rest.remove_prefix(i);
        return value;
    }

    // The cursor commands read a missing or zero count as 1.
    int TakeCount()
    {
        int value = Take();
        return value == 0 ? 1 : value;
    }
};

inline bool IsParameterByte(uint8_t byte) { return (byte >= '0' && byte <= '9') || byte == ';'; }

// One of the finals with a command: A B C D H f J K m s u.
inline bool IsFinalByte(uint8_t byte)
{
    switch (byte) {
    case 'A':
    case 'B':
    case 'C':
    case 'D':
    case 'H':
    case 'f':
    case 'J':
    case 'K':
    case 'm':
    case 's':
    case 'u': return true;
    default: return false;
    }
}

}  // namespace ansi_step
