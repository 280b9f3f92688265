// A byte reader over a file opened by name, for the programs' text-file rules: look at the next byte,
// take it, tell the physical end. The rules themselves (Ctrl-Z, line ends) belong to the callers.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Dos.h"

struct TextInput {
    DosFile file;
    uint8_t buffer[8192];
    uint32_t filled = 0;
    uint32_t next = 0;
    bool at_end = false;
};

DosError TextOpen(TextInput& input, const std::string& name);  // an existing file, for reading
// The next byte, or -1 at the physical end; read errors end the program, and so does an outside
// request to end (CheckEndRequest) that comes while a long file is read.
int TextPeek(TextInput& input);
int TextTake(TextInput& input);  // the same, and consumes it
DosError TextClose(TextInput& input);
