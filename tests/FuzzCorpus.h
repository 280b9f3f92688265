// Replays a fuzz target's corpus (finds included, once there are any) as a plain test: every file under
// fuzz/corpus/<target> goes through the same check the fuzzer makes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// check returns what failed, or an empty string.
template <typename Check>
void ReplayFuzzCorpus(const std::string& target, Check check)
{
    const char* source = std::getenv("KELVANE_SOURCE_DIR");
    const std::filesystem::path corpus = std::filesystem::path(source != nullptr ? source : ".") / "fuzz/corpus" / target;
    ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
    int inputs = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(check(bytes.data(), bytes.size()), "") << entry.path();
        ++inputs;
    }
    EXPECT_GT(inputs, 0);
}
