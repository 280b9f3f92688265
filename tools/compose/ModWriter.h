// Lays a song and its synthesised samples out as a four-channel tracker module with the "M.K."
// signature: the 1084-byte header, the patterns, then the sample data.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/compose/Song.h"
#include "tools/compose/Synth.h"

namespace compose {

// The module goes into a resource with a 16-bit size, so anything larger is refused.
constexpr std::size_t MaxModuleBytes = 65535;

// samples[i] belongs to slot i + 1; a slot without an instrument has an empty SampleData.
// Throws SongError when the result would exceed MaxModuleBytes.
std::vector<uint8_t> WriteModule(const Song& song, const std::vector<SampleData>& samples);

// Synthesises every instrument of the song and writes the module.
std::vector<uint8_t> ComposeModule(const Song& song);

// The Amiga period of note 1 (C-1) to 36 (B-3) at finetune 0.
uint16_t NotePeriod(int note);

}  // namespace compose
