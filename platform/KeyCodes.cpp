#include "platform/KeyCodes.h"

#include "platform/Cp437.h"

#include <cctype>
#include <initializer_list>
#include <cstring>

namespace {

// Scan codes of the US keyboard's keys, by the character each key types unshifted and shifted.
struct KeyRow {
    const char* plain;
    const char* shifted;
    uint8_t first_scan;
};
constexpr KeyRow Rows[] = {
    {"1234567890-=", "!@#$%^&*()_+", 0x02},
    {"qwertyuiop[]", "QWERTYUIOP{}", 0x10},
    {"asdfghjkl;'`", "ASDFGHJKL:\"~", 0x1E},
    {"\\zxcvbnm,./", "|ZXCVBNM<>?", 0x2B},
};

uint8_t ScanOfPrintable(uint8_t character)
{
    if (character == ' ') return scan::Space;
    for (const KeyRow& row : Rows) {
        for (const char* keys : {row.plain, row.shifted}) {
            const char* at = std::strchr(keys, static_cast<char>(character));
            if (character != 0 && at != nullptr) return static_cast<uint8_t>(row.first_scan + (at - keys));
        }
    }
    return 0;
}

}  // namespace

BiosKey KeyForChar(uint8_t character)
{
    switch (character) {
    case 13: return {13, scan::Enter};
    case 27: return {27, scan::Esc};
    case 8: return {8, scan::Backspace};
    case 9: return {9, scan::Tab};
    default: break;
    }
    if (character >= 1 && character <= 26) {
        // Ctrl with a letter: the letter's key.
        return {character, ScanOfPrintable(static_cast<uint8_t>('a' + character - 1))};
    }
    if (character >= 0x20 && character < 0x7F) return {character, ScanOfPrintable(character)};
    return {character, 0};
}

BiosKey ExtendedKey(uint8_t scan_code) { return {0, scan_code}; }

BiosKey AltKey(char letter_or_digit)
{
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(letter_or_digit)));
    if (c >= '1' && c <= '9') return {0, static_cast<uint8_t>(0x78 + (c - '1'))};
    if (c == '0') return {0, 0x81};
    if (c >= 'a' && c <= 'z') return {0, ScanOfPrintable(static_cast<uint8_t>(c))};
    return {0, 0};
}

BiosKey FunctionKey(int n, Modifier modifier)
{
    if (n < 1 || n > 10) return {0, 0};
    const auto index = static_cast<uint8_t>(n - 1);
    switch (modifier) {
    case Modifier::None: return {0, static_cast<uint8_t>(scan::F1 + index)};
    case Modifier::Shift: return {0, static_cast<uint8_t>(0x54 + index)};
    case Modifier::Ctrl: return {0, static_cast<uint8_t>(0x5E + index)};
    case Modifier::Alt: return {0, static_cast<uint8_t>(0x68 + index)};
    }
    return {0, 0};
}

BiosKey CursorKey(uint8_t plain_scan, Modifier modifier)
{
    // Shifted cursor keys report as plain ones; Ctrl and Alt have codes of their own.
    struct Forms {
        uint8_t plain, ctrl, alt;
    };
    constexpr Forms Table[] = {
        {scan::Home, 0x77, 0x97}, {scan::Up, 0x8D, 0x98},   {scan::PgUp, 0x84, 0x99}, {scan::Left, 0x73, 0x9B},
        {scan::Right, 0x74, 0x9D}, {scan::End, 0x75, 0x9F}, {scan::Down, 0x91, 0xA0}, {scan::PgDn, 0x76, 0xA1},
        {scan::Ins, 0x92, 0xA2},  {scan::Del, 0x93, 0xA3},
    };
    for (const Forms& f : Table) {
        if (f.plain != plain_scan) continue;
        switch (modifier) {
        case Modifier::None:
        case Modifier::Shift: return {0, f.plain};
        case Modifier::Ctrl: return {0, f.ctrl};
        case Modifier::Alt: return {0, f.alt};
        }
    }
    return {0, plain_scan};
}

Modifier BiosModifier(bool alt, bool ctrl, bool shift)
{
    if (alt) return Modifier::Alt;
    if (ctrl) return Modifier::Ctrl;
    if (shift) return Modifier::Shift;
    return Modifier::None;
}

std::optional<BiosKey> CtrlKey(char32_t c)
{
    if (c >= 'a' && c <= 'z') return KeyForChar(static_cast<uint8_t>(c - 'a' + 1));
    switch (c) {
    case ' ': return BiosKey{0x20, 0x39};
    case '[': return BiosKey{0x1B, 0x1A};
    case '\\': return BiosKey{0x1C, 0x2B};
    case ']': return BiosKey{0x1D, 0x1B};
    case '2': return BiosKey{0x00, 0x03};
    case '6': return BiosKey{0x1E, 0x07};
    case '-': return BiosKey{0x1F, 0x0C};
    default: return std::nullopt;
    }
}

std::optional<BiosKey> TypedKey(char32_t c)
{
    const int code = UnicodeToCp437(c);
    if (code <= 0) return std::nullopt;
    const auto byte = static_cast<uint8_t>(code);
    if (byte < 0x20) return BiosKey{byte, 0};
    return KeyForChar(byte);
}
