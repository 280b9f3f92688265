#include "fuzz/KeyDecoderHarness.h"

#include <vector>

#include "platform/terminal/KeyDecoder.h"

namespace {

std::vector<BiosKey> Decode(const uint8_t* data, std::size_t size, bool in_pieces)
{
    KeyDecoder decoder;
    std::vector<BiosKey> keys;
    std::size_t at = 0;
    while (at < size) {
        // A piece as long as the low three bits of its first byte say, plus one: cuts fall everywhere,
        // inside sequences and inside UTF-8 characters too.
        const std::size_t piece = in_pieces ? (data[at] & 7u) + 1 : size;
        const std::size_t count = piece < size - at ? piece : size - at;
        decoder.Feed(data + at, count, 0, keys);
        at += count;
    }
    decoder.Expire(KeyDecoder::EscTimeoutUs * 2, keys);
    if (decoder.Deadline() != NoDeadline) keys.push_back(BiosKey{0xFF, 0xFF});  // left undecided
    return keys;
}

}  // namespace

std::string CheckKeyDecoderInput(const uint8_t* data, std::size_t size)
{
    const std::vector<BiosKey> whole = Decode(data, size, false);
    const std::vector<BiosKey> pieces = Decode(data, size, true);
    if (!whole.empty() && whole.back() == BiosKey{0xFF, 0xFF}) return "a key was left undecided after its timeout";
    if (whole != pieces) return "the keys depend on where the reads cut the bytes";
    return "";
}
