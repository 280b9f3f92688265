#include "viewer/TextDocument.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <span>
#include <string_view>

#include "platform/PString.h"
#include "platform/Video.h"
#include "viewer/AnsiInterpreter.h"

namespace {

constexpr uint8_t CtrlZ = 26, Cr = 13, Lf = 10, Ff = 12;

// What a byte does to the token it is read into.
constexpr uint8_t EndsAfter = 1;   // a space or an "m": the token ends with it
constexpr uint8_t EndsBefore = 2;  // a line end or the end of file: the token before it ends
constexpr uint8_t Dropped = 4;     // a form feed: read, never handed on

using Kinds = std::array<uint8_t, 256>;
constexpr Kinds KindsFor(bool lf_ends_lines)
{
    Kinds kinds{};
    kinds[' '] = kinds['m'] = EndsAfter;
    kinds[Cr] = kinds[CtrlZ] = EndsBefore;
    if (lf_ends_lines) kinds[Lf] = EndsBefore;
    kinds[Ff] = Dropped;
    return kinds;
}
constexpr Kinds DosKinds = KindsFor(false), UnixKinds = KindsFor(true);

// The text-file rules: the physical end reads as Ctrl-Z, and the first Ctrl-Z ends the file. Lines end
// at CR as on DOS, where a lone LF moves down a row and keeps the column. A file whose lone LFs
// outnumber its CRs has Unix line ends (made or unpacked on Linux, as much BBS art is kept): its lines
// end at LF too, a CR LF still being one end, so it reads line under line and not as a staircase.
const Kinds& KindsOf(const DocumentReading& reading) { return reading.lf_ends_lines ? UnixKinds : DosKinds; }

// The token from `start` when it lies whole before `end` and goes to the interpreter as it lies (no
// form feed, at most 255 bytes): the byte after it. nullptr when it is read byte by byte.
const uint8_t* WholeToken(const uint8_t* start, const uint8_t* end, const Kinds& kinds)
{
    // Its first byte is taken whatever it is: the CR or LF of an empty line begins a token.
    uint8_t kind = kinds[*start];
    if ((kind & Dropped) != 0) return nullptr;
    if ((kind & EndsAfter) != 0) return start + 1;
    const uint8_t* const limit = start + std::min<std::ptrdiff_t>(end - start, 256);
    for (const uint8_t* at = start + 1; at < limit; ++at) {
        kind = kinds[*at];
        if (kind == 0) continue;
        if ((kind & EndsBefore) != 0) return at;
        // A form feed to drop, or an end that would make the token 256 bytes long.
        if ((kind & Dropped) != 0 || at - start == 255) return nullptr;
        return at + 1;
    }
    return nullptr;  // it goes on past the bytes read ahead, or past 255 bytes
}

// How many bytes of whole tokens may go to the interpreter in one piece. Reading checks HighestRow
// between tokens; it can skip the checks inside a piece that cannot bring HighestRow to the last row.
// In ANSI and PCBoard a byte takes the cursor at most one row further than the highest of the cursor,
// the saved row and the screen's last row (a line feed, a wrap, a TAB at the end of a row; the cursor
// commands stay on the screen, a restore goes to the saved row), plus the three bytes a PCBoard code
// found not to be one gives back. Avatar's repeat draws up to 255 cells from three bytes: token by token.
std::ptrdiff_t PieceRoom()
{
    if (DocumentDialect == Dialect::Avatar) return 0;
    const int reach =
        std::max({static_cast<int>(HighestRow), static_cast<int>(CursorRow), static_cast<int>(SavedRow), ScreenRows});
    return std::max(0, LastRenderedRow - 1 - 3 - reach);
}

// The first byte in [from, to) that ends a line or the file or is a form feed; `to` when there is none.
// Eight bytes at a time: in a word, the lowest byte a test flags is the first that matches.
const uint8_t* NextStop(const uint8_t* from, const uint8_t* const to, const Kinds& kinds, bool lf_ends_lines)
{
    if constexpr (std::endian::native == std::endian::little) {
        constexpr uint64_t Ones = 0x0101010101010101, Highs = 0x8080808080808080;
        auto matches = [](uint64_t word, uint8_t byte) {
            const uint64_t differs = word ^ (Ones * byte);
            return (differs - Ones) & ~differs & Highs;
        };
        for (; to - from >= 8; from += 8) {
            uint64_t word = 0;
            std::memcpy(&word, from, sizeof word);
            uint64_t found = matches(word, Cr) | matches(word, CtrlZ) | matches(word, Ff);
            if (lf_ends_lines) found |= matches(word, Lf);
            if (found != 0) return from + std::countr_zero(found) / 8;
        }
    }
    for (; from < to; ++from)
        if ((kinds[*from] & (EndsBefore | Dropped)) != 0) return from;
    return to;
}

// Where a piece of whole tokens from `begin` (a token's start, not at the end of file) ends, within the
// bytes read ahead and the room: in front of the line end when it lies within both, otherwise behind the
// last space or "m" within them, otherwise behind the first token when that is whole. `begin` when the
// first token is read byte by byte. No token of a piece is longer than 255 bytes or holds a form feed.
const uint8_t* PieceEnd(const uint8_t* begin, const uint8_t* end, std::ptrdiff_t room, const DocumentReading& reading)
{
    const Kinds& kinds = KindsOf(reading);
    if ((kinds[*begin] & Dropped) != 0) return begin;
    // Its first byte is taken whatever it is, so a stop is looked for from the second on.
    const uint8_t* const window = begin + std::min<std::ptrdiff_t>(end - begin, 256);
    const uint8_t* const stop = NextStop(begin + 1, window, kinds, reading.lf_ends_lines);
    if (stop < window && (kinds[*stop] & EndsBefore) != 0 && stop - begin <= room) return stop;
    const uint8_t* const limit = begin + std::min(stop - begin, room);
    for (const uint8_t* at = limit; at > begin; --at)
        if ((kinds[at[-1]] & EndsAfter) != 0) return at;
    const uint8_t* const first = WholeToken(begin, end, kinds);
    return first != nullptr ? first : begin;
}

// The bytes of the token being read that the interpreter has not had yet go to it.
void HandOn(DocumentReading& reading)
{
    FeedString(reading.held.View());
    reading.held.Clear();
}

// Goes on with the token being read over the bytes [begin, end), its first byte taken whatever it is
// when `first`: up to a line end or the end of file in front of which it ends, or through a space or
// an "m" that ends it. Form feeds and the bytes past its 255th are taken and never handed on; the
// others are held until the token ends, or until the reading stops for now. The bytes taken.
uint32_t ContinueToken(DocumentReading& reading, const uint8_t* begin, const uint8_t* end, bool first)
{
    const Kinds& kinds = KindsOf(reading);
    const uint8_t* at = begin;
    for (; at < end; ++at) {
        const uint8_t kind = kinds[*at];
        if (!first && (kind & EndsBefore) != 0) {
            HandOn(reading);
            break;
        }
        first = false;
        if ((kind & Dropped) == 0 && reading.token_bytes < 255) {
            reading.held.Append(static_cast<char>(*at));
            ++reading.token_bytes;
        }
        if ((kind & EndsAfter) != 0) {
            ++at;
            HandOn(reading);
            reading.at = ReadingAt::AfterToken;
            break;
        }
    }
    return static_cast<uint32_t>(at - begin);
}

// A token begins at `begin`: whole tokens from there, up to a line end, go to the interpreter together
// as far as the room allows; a token that is not whole within [begin, end) or that needs its bytes
// dropped is read by the rules byte by byte. The bytes taken.
uint32_t StartToken(DocumentReading& reading, const uint8_t* begin, const uint8_t* end)
{
    const uint8_t* const piece_end = PieceEnd(begin, end, PieceRoom(), reading);
    if (piece_end == begin) {
        reading.at = ReadingAt::InToken;
        reading.token_bytes = 0;
        return ContinueToken(reading, begin, end, true);
    }
    const auto length = static_cast<uint32_t>(piece_end - begin);
    FeedString(std::string_view(reinterpret_cast<const char*>(begin), length));
    reading.at = ReadingAt::AfterToken;
    return length;
}

}  // namespace

DocumentReading StartReading(TextInput& input)
{
    DocumentReading reading;
    reading.lf_ends_lines = TextHasUnixLineEnds(input);
    return reading;
}

bool ReadDocument(DocumentReading& reading, TextInput& input, uint64_t until)
{
    const Kinds& kinds = KindsOf(reading);
    while (reading.at != ReadingAt::Ended) {
        const std::span<const uint8_t> ahead = TextBuffered(input);
        if (ahead.empty()) {
            reading.at = ReadingAt::Ended;  // the physical end ends the text
            break;
        }
        if (reading.taken >= until) {
            HandOn(reading);
            return false;
        }
        const uint8_t* const begin = ahead.data();
        const uint8_t* const end = begin + std::min<uint64_t>(ahead.size(), until - reading.taken);
        const uint8_t byte = *begin;
        uint32_t taken = 0;
        if (byte == CtrlZ) {
            reading.at = ReadingAt::Ended;
            break;
        }
        switch (reading.at) {
        case ReadingAt::AfterCr:
            if (byte == Lf) {
                taken = 1;
                reading.at = ReadingAt::LineStart;
                break;
            }
            [[fallthrough]];
        case ReadingAt::LineStart:
            if (HighestRow >= LastRenderedRow) {
                reading.at = ReadingAt::Ended;
                break;
            }
            taken = StartToken(reading, begin, end);
            break;
        case ReadingAt::AfterToken:
        case ReadingAt::InToken:
            if ((kinds[byte] & EndsBefore) != 0) {
                // A line end moves the cursor itself; HighestRow waits for something drawn there.
                HandOn(reading);
                CursorRow = static_cast<uint16_t>(CursorRow + 1);
                CursorColumn = 1;
                taken = 1;
                reading.at = ReadingAt::LineStart;
                if (byte == Cr) {
                    if (end - begin < 2)
                        reading.at = ReadingAt::AfterCr;
                    else if (begin[1] == Lf)
                        taken = 2;
                }
                break;
            }
            if (reading.at == ReadingAt::InToken) {
                taken = ContinueToken(reading, begin, end, false);
            } else if (HighestRow >= LastRenderedRow) {
                reading.at = ReadingAt::Ended;
            } else {
                taken = StartToken(reading, begin, end);
            }
            break;
        case ReadingAt::Ended: break;
        }
        TextConsume(input, taken);
        reading.taken += taken;
    }
    HandOn(reading);
    return true;
}

void RenderDocument(TextInput& input)
{
    DocumentReading reading = StartReading(input);
    ReadDocument(reading, input);
}
