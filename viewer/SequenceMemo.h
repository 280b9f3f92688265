// What the control sequences seen lately mean, kept by their bytes: ANSI art repeats a few hundred
// distinct sequences thousands of times, and a sequence looked up whole costs the same however its
// digits and ";" alternate. Owned by the interpreter's hot loop; only it reads and fills the table.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sequence_memo {

// A sequence after its "[": for an "m", what its codes do together (attribute := attribute and keep, or
// set); for the other finals the first two parameters as they are read (0 when missing, held at the
// ceiling), clamped where they are applied.
struct Meaning {
    uint8_t keep, set;
    uint16_t first, second;
};

// The bytes a sequence may have in the table: its parameters and final within one 16-byte load.
constexpr unsigned KeyBytes = 16;

#if defined(__SSE2__)

constexpr int IndexBits = 10;
constexpr std::size_t Entries = std::size_t{1} << IndexBits;

// The bytes after "[" through the final (what follows them does not count) and what they mean, in one
// cache line. A zeroed entry stands for "ESC [" and a 0 byte, which an all-zero meaning describes
// truly: no parameter, an unknown final that is consumed. So the table needs no mark for an empty entry.
struct alignas(32) Entry {
    __m128i key;
    Meaning meaning;
};
extern Entry table[Entries];

// Where a sequence's meaning is or would go: its entry, and the bytes from its first parameter.
// `length` is the count of parameter bytes, KeyBytes when none ends within the 16.
struct Slot {
    __m128i bytes;
    Entry* entry;
    unsigned length;
};

// The sequence whose parameters begin at `first`, with KeyBytes bytes readable from there: its meaning
// when the table holds it, else nullptr with `slot` telling where it would go. The count of parameter
// bytes comes from the bytes themselves, never through the table, so that where the next sequence lies
// does not wait for this one's entry.
inline const Meaning* Look(const uint8_t* first, Slot& slot)
{
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first));
    // "0" to ";" less the ":" between them: each byte less "0" is at most 11, unsigned.
    const __m128i less_zero = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
    const __m128i up_to_semicolon = _mm_cmpeq_epi8(_mm_min_epu8(less_zero, _mm_set1_epi8(11)), less_zero);
    const __m128i colon = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(':'));
    const auto parameters = static_cast<unsigned>(_mm_movemask_epi8(_mm_andnot_si128(colon, up_to_semicolon)));
    const auto length = static_cast<unsigned>(std::countr_zero(~parameters));
    slot.bytes = bytes;
    slot.length = length;
    // The index from the first eight bytes of the key, those past the final left out; longer keys that
    // share them share an entry, which the whole compare tells apart.
    const auto low = static_cast<uint64_t>(_mm_cvtsi128_si64(bytes));
    const uint64_t low_key = low & (~uint64_t{0} >> (8 * (7 - std::min(length, 7u))));
    Entry& entry = table[static_cast<std::size_t>((low_key * 0x9E3779B97F4A7C15) >> (64 - IndexBits))];
    slot.entry = &entry;
    // The parameters and the final must match; bytes past them do not count. Past the final the two
    // keys differ in where they end, so a match of the first length + 1 bytes is a match of the keys.
    const unsigned kept = (2u << length) - 1;
    const auto same = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, entry.key)));
    if (length >= KeyBytes || (same & kept) != kept) return nullptr;
    return &entry.meaning;
}

// Stores what the sequence of `slot` means, from its parameter bytes: false, storing nothing, when the
// meaning is not one the table can hold (an "m" with reverse video, a "?").
bool Fill(const Slot& slot, const uint8_t* first);

#endif

// Forgets every sequence, for a start from nothing.
void Clear();

}  // namespace sequence_memo
