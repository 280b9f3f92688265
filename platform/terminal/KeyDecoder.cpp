#include "platform/terminal/KeyDecoder.h"

#include <optional>

#include "platform/Cp437.h"
#include "platform/KeyCodes.h"

namespace {

constexpr uint8_t Esc = 0x1B;

// A key named by a sequence, before its modifiers are applied.
struct Named {
    enum Kind : uint8_t { Cursor, Function, Char, BackTab } kind;
    uint8_t value;                        // cursor scan code, function key number or CP437 character
    Modifier implied = Modifier::None;    // rxvt encodes Shift into some numbers
};

// CSI n ~ (and rxvt's n $, n ^, n @).
struct NumberedKey {
    int number;
    Named key;
};
constexpr NumberedKey NumberedKeys[] = {
    {1, {Named::Cursor, scan::Home}},  {7, {Named::Cursor, scan::Home}},  {4, {Named::Cursor, scan::End}},
    {8, {Named::Cursor, scan::End}},   {2, {Named::Cursor, scan::Ins}},   {3, {Named::Cursor, scan::Del}},
    {5, {Named::Cursor, scan::PgUp}},  {6, {Named::Cursor, scan::PgDn}},  {11, {Named::Function, 1}},
    {12, {Named::Function, 2}},        {13, {Named::Function, 3}},        {14, {Named::Function, 4}},
    {15, {Named::Function, 5}},        {17, {Named::Function, 6}},        {18, {Named::Function, 7}},
    {19, {Named::Function, 8}},        {20, {Named::Function, 9}},        {21, {Named::Function, 10}},
    // rxvt's Shift+F3 to Shift+F10 (its Shift+F1/F2 are F11/F12, which the PC keyboard of the programs lacks).
    {25, {Named::Function, 3, Modifier::Shift}}, {26, {Named::Function, 4, Modifier::Shift}},
    {28, {Named::Function, 5, Modifier::Shift}}, {29, {Named::Function, 6, Modifier::Shift}},
    {31, {Named::Function, 7, Modifier::Shift}}, {32, {Named::Function, 8, Modifier::Shift}},
    {33, {Named::Function, 9, Modifier::Shift}}, {34, {Named::Function, 10, Modifier::Shift}},
};

// Final letters of CSI and SS3; the column says which introducer sends it.
struct LetterKey {
    uint8_t final;
    bool csi, ss3;
    Named key;
};
constexpr LetterKey LetterKeys[] = {
    {'A', true, true, {Named::Cursor, scan::Up}},    {'B', true, true, {Named::Cursor, scan::Down}},
    {'C', true, true, {Named::Cursor, scan::Right}}, {'D', true, true, {Named::Cursor, scan::Left}},
    {'H', true, true, {Named::Cursor, scan::Home}},  {'F', true, true, {Named::Cursor, scan::End}},
    {'P', true, true, {Named::Function, 1}},         {'Q', true, true, {Named::Function, 2}},
    {'R', true, true, {Named::Function, 3}},         {'S', true, true, {Named::Function, 4}},
    {'Z', true, false, {Named::BackTab, 0}},
    // rxvt: Shift with the arrows as CSI a-d, Ctrl with them as SS3 a-d.
    {'a', true, false, {Named::Cursor, scan::Up, Modifier::Shift}},
    {'b', true, false, {Named::Cursor, scan::Down, Modifier::Shift}},
    {'c', true, false, {Named::Cursor, scan::Right, Modifier::Shift}},
    {'d', true, false, {Named::Cursor, scan::Left, Modifier::Shift}},
    {'a', false, true, {Named::Cursor, scan::Up, Modifier::Ctrl}},
    {'b', false, true, {Named::Cursor, scan::Down, Modifier::Ctrl}},
    {'c', false, true, {Named::Cursor, scan::Right, Modifier::Ctrl}},
    {'d', false, true, {Named::Cursor, scan::Left, Modifier::Ctrl}},
    // The keypad in application mode, which a program run earlier may have left on.
    {'M', false, true, {Named::Char, 13}},  {'j', false, true, {Named::Char, '*'}},
    {'k', false, true, {Named::Char, '+'}}, {'l', false, true, {Named::Char, ','}},
    {'m', false, true, {Named::Char, '-'}}, {'n', false, true, {Named::Char, '.'}},
    {'o', false, true, {Named::Char, '/'}}, {'X', false, true, {Named::Char, '='}},
    {'p', false, true, {Named::Char, '0'}}, {'q', false, true, {Named::Char, '1'}},
    {'r', false, true, {Named::Char, '2'}}, {'s', false, true, {Named::Char, '3'}},
    {'t', false, true, {Named::Char, '4'}}, {'u', false, true, {Named::Char, '5'}},
    {'v', false, true, {Named::Char, '6'}}, {'w', false, true, {Named::Char, '7'}},
    {'x', false, true, {Named::Char, '8'}}, {'y', false, true, {Named::Char, '9'}},
};

// xterm's modifier parameter is 1 + a bit set: 1 Shift, 2 Alt, 4 Ctrl, 8 Meta. The BIOS knows one
// modifier per key and looks at Alt first, then Ctrl, then Shift.
Modifier ModifierOfParameter(int parameter)
{
    if (parameter < 2) return Modifier::None;
    const int bits = parameter - 1;
    return BiosModifier((bits & (2 | 8)) != 0, (bits & 4) != 0, (bits & 1) != 0);
}

std::optional<BiosKey> Resolve(const Named& key, Modifier modifier)
{
    if (modifier == Modifier::None) modifier = key.implied;
    switch (key.kind) {
    case Named::Cursor: return CursorKey(key.value, modifier);
    case Named::Function: return FunctionKey(key.value, modifier);
    case Named::Char: return KeyForChar(key.value);
    case Named::BackTab: return ExtendedKey(scan::Tab);
    }
    return std::nullopt;
}

enum class Parse { Complete, Incomplete, NotASequence };

struct Sequence {
    Parse status;
    std::size_t length;
    std::optional<BiosKey> key;  // empty: a complete sequence that is no key of the PC
};

Sequence Incomplete() { return {Parse::Incomplete, 0, std::nullopt}; }
Sequence Noise(std::size_t length) { return {Parse::Complete, length, std::nullopt}; }

// A CSI or SS3 sequence at p (p[0] is Esc, p[1] '[' or 'O'); alt is set when an extra Esc came first.
Sequence ParseSequence(const uint8_t* p, std::size_t n, bool alt)
{
    const bool csi = p[1] == '[';
    std::size_t i = 2;
    if (csi && i < n && p[i] == '[') {
        // The Linux console's F1-F5: CSI [ A to CSI [ E.
        if (i + 1 >= n) return Incomplete();
        const uint8_t f = p[i + 1];
        if (f < 0x40 || f > 0x7E) return Noise(3);  // noise; the byte after it is read again
        std::optional<BiosKey> key;
        if (f >= 'A' && f <= 'E') key = FunctionKey(f - 'A' + 1, alt ? Modifier::Alt : Modifier::None);
        return {Parse::Complete, 4, key};
    }

    int parameters[2] = {0, 0};
    int count = 0;
    bool private_marker = false;
    bool intermediate = false;
    for (; i < n && p[i] >= 0x30 && p[i] <= 0x3F; ++i) {
        const uint8_t b = p[i];
        if (b >= '0' && b <= '9') {
            if (count == 0) count = 1;
            if (count <= 2 && parameters[count - 1] < 10000)
                parameters[count - 1] = parameters[count - 1] * 10 + (b - '0');
        } else if (b == ';') {
            count = count == 0 ? 2 : count + 1;
        } else if (b != ':') {
            private_marker = true;  // '<', '=', '>', '?': reports and mouse, never keys
        }
    }
    // rxvt ends a modified key with '$', which ECMA-48 would call an intermediate byte.
    for (; i < n && p[i] >= 0x20 && p[i] <= 0x2F && p[i] != '$'; ++i) intermediate = true;
    // However long, an unfinished sequence waits: the Esc timeout bounds it, and where reads cut the
    // stream must not change the keys.
    if (i >= n) return Incomplete();
    const uint8_t final = p[i];
    const bool final_ok = (final >= 0x40 && final <= 0x7E) || (csi && final == '$');
    if (!final_ok) {
        // A control or a non-ASCII byte inside the sequence: the terminal did not send a key. An SS3 that
        // is not followed by a final letter was Alt+O.
        if (!csi && i == 2) return {Parse::NotASequence, 0, std::nullopt};
        return Noise(i);
    }
    const std::size_t length = i + 1;
    if (private_marker || intermediate) return Noise(length);
    if (!csi && count > 1) return Noise(length);

    // CSI 1;5A, CSI 15;2~ and SS3 5P carry the modifier as a parameter; rxvt's finals carry it themselves.
    Modifier modifier = Modifier::None;
    int number = parameters[0];
    if (csi) {
        modifier = ModifierOfParameter(count >= 2 ? parameters[1] : 0);
    } else {
        modifier = ModifierOfParameter(parameters[0]);
        number = 0;
    }
    if (alt) modifier = Modifier::Alt;

    std::optional<Named> named;
    if (csi && (final == '~' || final == '$' || final == '^' || final == '@')) {
        if (final == '$') modifier = Modifier::Shift;
        if (final == '^' || final == '@') modifier = Modifier::Ctrl;
        if (alt) modifier = Modifier::Alt;
        for (const NumberedKey& k : NumberedKeys)
            if (k.number == number) named = k.key;
    } else if (!csi || number <= 1) {
        for (const LetterKey& k : LetterKeys)
            if (k.final == final && (csi ? k.csi : k.ss3)) named = k.key;
    }
    if (!named) return Noise(length);
    return {Parse::Complete, length, Resolve(*named, modifier)};
}

// Control characters as the PC's Ctrl combinations give them.
std::optional<BiosKey> ControlKey(uint8_t b)
{
    switch (b) {
    case 0x0D:
    case 0x0A: return KeyForChar(13);  // CR from Enter, LF from Ctrl+J or a terminal in another mode
    case 0x7F:
    case 0x08: return KeyForChar(8);   // DEL and ^H are the two Backspaces terminals send
    case 0x00: return CtrlKey('2');   // Ctrl+2 and Ctrl+Space
    case 0x1C: return CtrlKey('\\');
    case 0x1D: return CtrlKey(']');
    case 0x1E: return CtrlKey('6');   // Ctrl+^
    case 0x1F: return CtrlKey('-');   // Ctrl+_
    default: return KeyForChar(b);           // Tab, Ctrl+letters
    }
}

// One key (or one piece of noise) at p. Returns the bytes it took, or 0 when more bytes must come first.
// With force the decision cannot wait any longer.
std::size_t DecodeOne(const uint8_t* p, std::size_t n, bool force, std::vector<BiosKey>& keys)
{
    const uint8_t b = p[0];
    if (b == Esc) {
        if (n == 1) {
            if (!force) return 0;
            keys.push_back(KeyForChar(27));
            return 1;
        }
        const uint8_t c = p[1];
        if (c == '[' || c == 'O') {
            const Sequence s = ParseSequence(p, n, false);
            if (s.status == Parse::Complete) {
                if (s.key) keys.push_back(*s.key);
                return s.length;
            }
            if (s.status == Parse::Incomplete) {
                if (!force) return 0;
                // Cut off: Esc O alone is what Alt+Shift+O sends; anything longer was a lost sequence.
                if (n == 2 && c == 'O') keys.push_back(AltKey('O'));
                return n;
            }
            keys.push_back(AltKey('O'));
            return 2;
        }
        if (c == Esc) {
            // rxvt and older terminals send Alt with a special key as Esc before its sequence.
            if (n == 2) {
                if (!force) return 0;
                keys.push_back(KeyForChar(27));
                return 1;
            }
            if (p[2] == '[' || p[2] == 'O') {
                const Sequence s = ParseSequence(p + 1, n - 1, true);
                if (s.status == Parse::Complete) {
                    if (s.key) keys.push_back(*s.key);
                    return s.length + 1;
                }
                if (s.status == Parse::Incomplete && !force) return 0;
            }
            keys.push_back(KeyForChar(27));
            return 1;
        }
        // Alt with a letter or digit arrives as Esc and the character. Esc before anything else was a
        // real Esc that a busy moment packed together with the next key.
        if (c >= 0x20 && c < 0x7F) {
            const BiosKey alt = AltKey(static_cast<char>(c));
            if (alt.scan != 0) {
                keys.push_back(alt);
                return 2;
            }
        }
        keys.push_back(KeyForChar(27));
        return 1;
    }
    if (b < 0x20 || b == 0x7F) {
        if (const auto key = ControlKey(b)) keys.push_back(*key);
        return 1;
    }
    if (b < 0x80) {
        keys.push_back(KeyForChar(b));
        return 1;
    }
    // Typed text in UTF-8, as the PC would have it in code page 437; characters it lacks are dropped.
    const Utf8Char decoded = DecodeUtf8(p, n);
    if (decoded.status == Utf8Status::Invalid) return 1;
    if (decoded.status == Utf8Status::Incomplete) return force ? 1 : 0;
    const char32_t c = decoded.character;
    const std::size_t length = decoded.length;
    if (c >= 0x80)
        if (const std::optional<BiosKey> key = TypedKey(c)) keys.push_back(*key);
    return length;
}

}  // namespace

void KeyDecoder::Feed(const uint8_t* bytes, std::size_t count, int64_t time_us, std::vector<BiosKey>& keys)
{
    if (count == 0) return;
    Expire(time_us, keys);
    pending_.insert(pending_.end(), bytes, bytes + count);
    last_byte_us_ = time_us;
    Decode(false, keys);
}

void KeyDecoder::Expire(int64_t now_us, std::vector<BiosKey>& keys)
{
    if (!pending_.empty() && now_us - last_byte_us_ >= EscTimeoutUs) Decode(true, keys);
}

int64_t KeyDecoder::Deadline() const { return pending_.empty() ? NoDeadline : last_byte_us_ + EscTimeoutUs; }

void KeyDecoder::Reset() { pending_.clear(); }

void KeyDecoder::Decode(bool force, std::vector<BiosKey>& keys)
{
    std::size_t at = 0;
    while (at < pending_.size()) {
        const std::size_t used = DecodeOne(pending_.data() + at, pending_.size() - at, force, keys);
        if (used == 0) break;
        at += used;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
}
