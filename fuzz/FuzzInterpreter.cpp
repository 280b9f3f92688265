// libFuzzer: arbitrary bytes in arbitrary pieces through the interpreter. Any failed check is a crash, so
// the fuzzer keeps the input; ASan and UBSan catch writes outside the text memory and undefined behaviour.
#include <cstdio>
#include <cstdlib>

#include "fuzz/InterpreterHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::string failed = CheckInterpreterInput(data, size);
    if (!failed.empty()) {
        std::fprintf(stderr, "interpreter check failed: %s\n", failed.c_str());
        std::abort();
    }
    return 0;
}
