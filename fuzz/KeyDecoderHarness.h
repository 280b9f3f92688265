// The key decoder's invariants over arbitrary terminal bytes, shared by the fuzz target and the test that
// replays its corpus.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Feeds the bytes whole and again in pieces (cut where the bytes themselves say), all within the Esc
// timeout, then lets every timeout pass. The keys must not depend on the cuts, and nothing may be left
// undecided. Returns what failed, or an empty string.
std::string CheckKeyDecoderInput(const uint8_t* data, std::size_t size);
