#include <gtest/gtest.h>

#include "fuzz/KeyDecoderHarness.h"
#include "tests/FuzzCorpus.h"

namespace {

// Every input of the key decoder's fuzz corpus, checked as the fuzzer checks it.
TEST(KeyDecoderFuzzCorpus, EveryInputKeepsTheInvariants) { ReplayFuzzCorpus("keydecoder", CheckKeyDecoderInput); }

}  // namespace
