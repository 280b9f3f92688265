// libFuzzer: arbitrary program files through the resource trailer reader.
#include <cstdio>
#include <cstdlib>

#include "fuzz/TrailerHarness.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The run-time error lines of the reader would fill the fuzzer's output.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::string failed = CheckTrailerInput(data, size);
    if (!failed.empty()) {
        std::fprintf(stderr, "trailer check failed: %s\n", failed.c_str());
        std::abort();
    }
    return 0;
}
