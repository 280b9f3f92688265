// The composer's sample synthesiser: turns an instrument's generator and settings into 8-bit signed
// sample data with its loop. Everything is computed from the settings alone (noise from a fixed seed),
// so the same source gives the same bytes on every run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/compose/Song.h"

namespace compose {

struct SampleData {
    std::vector<int8_t> bytes;    // even length
    std::size_t loop_start = 0;   // bytes, even
    std::size_t loop_length = 0;  // bytes, even; 0 for a one-shot sample
};

// Generators: "kick", "snare", "hat" (one-shot drums) and the pitched "saw", "square", "pulse",
// "triangle", "sine". Throws SongError at the instrument's line for an unknown generator or setting.
SampleData Synthesize(const Instrument& instrument);

}  // namespace compose
