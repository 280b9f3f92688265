#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/InterpreterHarness.h"
#include "platform/headless/Headless.h"

namespace {

// Every input of the interpreter's fuzz corpus and every find kept beside it, checked as the fuzzer checks.
TEST(InterpreterFuzzCorpus, EveryInputKeepsTheInvariants)
{
    const char* source = std::getenv("KELVANE_SOURCE_DIR");
    const std::filesystem::path corpus = std::filesystem::path(source != nullptr ? source : ".") / "fuzz/corpus/interpreter";
    ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
    headless::Install();
    int inputs = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(CheckInterpreterInput(bytes.data(), bytes.size()), "") << entry.path();
        ++inputs;
    }
    EXPECT_GT(inputs, 0);
}

}  // namespace
