#include <gtest/gtest.h>

#include "fuzz/InterpreterHarness.h"
#include "platform/headless/Headless.h"
#include "tests/FuzzCorpus.h"

namespace {

// Every input of the interpreter's fuzz corpus and every find kept beside it, checked as the fuzzer checks.
TEST(InterpreterFuzzCorpus, EveryInputKeepsTheInvariants)
{
    headless::Install();
    ReplayFuzzCorpus("interpreter", CheckInterpreterInput);
}

}  // namespace
