// The resource trailer reader over an arbitrary program file, shared by the fuzz target and the test that
// replays its corpus.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Finds the load image's end in the bytes, then indexes and loads every resource of the bytes taken as
// the program file. Whatever the bytes, the reader stays inside them (AddressSanitizer watches), ends
// only with the trailer's run-time errors (100, 201), and every resource it hands out is a run of the
// file's own bytes behind the image. Returns what failed, or an empty string.
std::string CheckTrailerInput(const uint8_t* data, std::size_t size);
