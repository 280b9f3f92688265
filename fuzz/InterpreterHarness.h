// What must hold for the interpreter whatever bytes it is fed and however they are cut: the libFuzzer
// target and the replay of its corpus in the tests share this one check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The first byte of an input chooses how the rest is cut into pieces; the rest is the document, fed from
// a fresh document start. Empty when everything held, otherwise what failed. The caller provides the
// machine (the headless back-end in tests, none in the fuzzer: a bell then takes no time).
std::string CheckInterpreterInput(const uint8_t* data, std::size_t size);
