// What the control sequences seen lately mean, kept by their bytes: ANSI art repeats a few hundred
// distinct sequences thousands of times, and one found whole is applied at once instead of taken code by
// code. Owned by the interpreter's hot loop; only it reads and fills the table.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace sequence_memo {

// A sequence after its "[": for an "m", what its codes do together (attribute := attribute and keep, or
// set); for the other finals the first two parameters as they are read (0 when missing, held at the
// ceiling), clamped where they are applied.
struct Meaning {
    uint8_t keep, set;
    uint16_t first, second;
};

// The bytes of a sequence the table holds, its parameters and its final, are loaded as one word: so at
// most seven parameter bytes, which nearly every sequence of ANSI art has.
constexpr std::size_t KeyBytes = 8;
constexpr std::size_t MostParameterBytes = KeyBytes - 1;

constexpr int IndexBits = 10;
constexpr std::size_t Entries = std::size_t{1} << IndexBits;

// The bytes after "[" through the final, as a word with the bytes past the final cleared; and what
// they mean.
struct alignas(16) Entry {
    uint64_t key;
    Meaning meaning;
};
// An empty entry's key is all ones, which no key is: a key holds parameter bytes (never 0xFF), its
// final, and cleared bytes after the final unless that is the eighth byte.
constexpr uint64_t NoKey = ~uint64_t{0};
extern std::array<Entry, Entries> table;

// Where a sequence's meaning is or would go: its entry and its key.
struct Slot {
    Entry* entry;
    uint64_t key;
};

// The sequence of `length` parameter bytes (at most MostParameterBytes) from `first`, KeyBytes of them
// readable: its meaning when the table holds it, else nullptr with `slot` telling where it would go.
inline const Meaning* Look(const uint8_t* first, std::size_t length, Slot& slot)
{
    uint64_t word = 0;
    std::memcpy(&word, first, sizeof word);
    // The bytes through the final; the first byte of the word is its lowest on a little-endian machine.
    const auto past_final = static_cast<unsigned>(8 * (MostParameterBytes - length));
    const uint64_t key =
        word & (std::endian::native == std::endian::little ? ~uint64_t{0} >> past_final : ~uint64_t{0} << past_final);
    Entry& entry = table[static_cast<std::size_t>((key * 0x9E3779B97F4A7C15) >> (64 - IndexBits))];
    slot = {&entry, key};
    return entry.key == key ? &entry.meaning : nullptr;
}

// Stores what the sequence of `slot`, of `length` parameter bytes from `first`, means: false, storing
// nothing, when the table cannot hold its meaning (an "m" with reverse video, a "?").
bool Fill(const Slot& slot, const uint8_t* first, std::size_t length);

// Forgets every sequence, for a start from nothing.
void Clear();

}  // namespace sequence_memo
