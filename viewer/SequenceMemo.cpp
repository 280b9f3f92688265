// The table of sequence meanings and how a meaning is worked out from a sequence's bytes, once, when it
// is first seen.
#include "viewer/SequenceMemo.h"

#include <algorithm>

#include "viewer/AnsiSteps.h"

namespace sequence_memo {

std::array<Entry, Entries> table = [] {
    std::array<Entry, Entries> empty{};
    for (Entry& entry : empty) entry.key = NoKey;
    return empty;
}();

namespace {

using ansi_step::ParameterCeiling;

// One parameter from the front of [at, end), as the commands take one: the digits up to the next ";"
// (held at the ceiling) and that ";" with them.
int Take(const uint8_t*& at, const uint8_t* end)
{
    int value = 0;
    for (; at < end && *at != ';'; ++at) value = std::min(value * 10 + (*at - '0'), ParameterCeiling);
    if (at < end) ++at;
    return value;
}

// The codes of an "m" composed into one step: (k1, s1) then (k2, s2) is (k1 and k2, (s1 and k2) or s2).
// No code at all is a 0; a trailing ";" adds none. False for reverse video, which is no such step.
bool Composed(const uint8_t* at, const uint8_t* end, ansi_step::RenditionStep& composed)
{
    composed = {0xFF, 0};
    bool first = true;
    while (first || at < end) {
        first = false;
        const int code = Take(at, end);
        if (code == ansi_step::ReverseVideo) return false;
        const ansi_step::RenditionStep step =
            ansi_step::RenditionSteps[static_cast<std::size_t>(std::min(code, ansi_step::NoRendition))];
        composed = {static_cast<uint8_t>(composed.keep & step.keep),
                    static_cast<uint8_t>((composed.set & step.keep) | step.set)};
    }
    return true;
}

}  // namespace

bool Fill(const Slot& slot, const uint8_t* first, std::size_t length)
{
    const uint8_t* const end = first + length;
    Meaning meaning{0xFF, 0, 0, 0};
    if (*end == '?') return false;
    if (*end == 'm') {
        ansi_step::RenditionStep step{};
        if (!Composed(first, end, step)) return false;
        meaning.keep = step.keep;
        meaning.set = step.set;
    } else {
        const uint8_t* at = first;
        meaning.first = static_cast<uint16_t>(Take(at, end));
        meaning.second = static_cast<uint16_t>(Take(at, end));
    }
    slot.entry->key = slot.key;
    slot.entry->meaning = meaning;
    return true;
}

void Clear()
{
    for (Entry& entry : table) entry.key = NoKey;
}

}  // namespace sequence_memo
