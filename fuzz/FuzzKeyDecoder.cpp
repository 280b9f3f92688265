// libFuzzer: arbitrary terminal bytes through the key decoder, whole and in pieces.
#include <cstdio>
#include <cstdlib>

#include "fuzz/KeyDecoderHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::string failed = CheckKeyDecoderInput(data, size);
    if (!failed.empty()) {
        std::fprintf(stderr, "key decoder check failed: %s\n", failed.c_str());
        std::abort();
    }
    return 0;
}
