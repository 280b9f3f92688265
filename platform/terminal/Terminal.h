// The terminal back-end: the emulated PC's 80 x 25 text screen drawn at the top left of a terminal and
// the terminal's keys put into the BIOS buffer. Console output before the program first changes the
// whole screen (a fade, a clear, a cursor shape) passes through as ordinary lines; from then on the
// terminal shows the text memory. Every way out gives the terminal back as it was, with the last
// picture left on it and the cursor where the BIOS cursor is.
#pragma once

#include <string>

#include "platform/Clock.h"

const Backend* TerminalBackend();

// False, with one line saying why, when standard input or output is not a terminal.
bool TerminalUsable(std::string& why);
