#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/KeyDecoderHarness.h"

namespace {

// Every input of the key decoder's fuzz corpus, checked as the fuzzer checks it.
TEST(KeyDecoderFuzzCorpus, EveryInputKeepsTheInvariants)
{
    const char* source = std::getenv("KELVANE_SOURCE_DIR");
    const std::filesystem::path corpus = std::filesystem::path(source != nullptr ? source : ".") / "fuzz/corpus/keydecoder";
    ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
    int inputs = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(CheckKeyDecoderInput(bytes.data(), bytes.size()), "") << entry.path();
        ++inputs;
    }
    EXPECT_GT(inputs, 0);
}

}  // namespace
