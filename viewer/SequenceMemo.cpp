// The table of sequence meanings and how a meaning is worked out from a sequence's bytes, once, when it
// is first seen.
#include "viewer/SequenceMemo.h"

#include <algorithm>
#include <string_view>

#include "viewer/AnsiSteps.h"

namespace sequence_memo {

std::array<Entry, Entries> table = [] {
    std::array<Entry, Entries> empty{};
    for (Entry& entry : empty) entry.key = NoKey;
    return empty;
}();

namespace {

// The codes of an "m" composed into one step: (k1, s1) then (k2, s2) is (k1 and k2, (s1 and k2) or s2).
// No code at all is a 0; a trailing ";" adds none, as the commands take them. False for reverse video,
// which is no such step.
bool Composed(std::string_view parameters, ansi_step::RenditionStep& composed)
{
    ansi_step::ParameterReader reader{parameters};
    composed = {0xFF, 0};
    do {
        const int code = reader.Take();
        if (code == ansi_step::ReverseVideo) return false;
        const ansi_step::RenditionStep step =
            ansi_step::RenditionSteps[static_cast<std::size_t>(std::min(code, ansi_step::NoRendition))];
        composed = {static_cast<uint8_t>(composed.keep & step.keep),
                    static_cast<uint8_t>((composed.set & step.keep) | step.set)};
    } while (!reader.Empty());
    return true;
}

}  // namespace

bool Fill(const Slot& slot, const uint8_t* first, std::size_t length)
{
    const uint8_t final_byte = first[length];
    const std::string_view parameters(reinterpret_cast<const char*>(first), length);
    Meaning meaning{0xFF, 0, 0, 0};
    if (final_byte == '?') return false;
    if (final_byte == 'm') {
        ansi_step::RenditionStep step{};
        if (!Composed(parameters, step)) return false;
        meaning.keep = step.keep;
        meaning.set = step.set;
    } else {
        ansi_step::ParameterReader reader{parameters};
        meaning.first = static_cast<uint16_t>(reader.Take());
        meaning.second = static_cast<uint16_t>(reader.Take());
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
