// The text screen as the program left it, for the terminal the window was started from: on DOS the last
// screen stayed on the display after the program ended, and this keeps it in the terminal the same way.
#pragma once

#include <string>

#include "platform/VgaReader.h"

// The rows from the top of the screen down to the last that shows something or holds the cursor, each
// cell in its colours (the 16 colours of the terminal, bright foregrounds as 90-97, blinking cells
// blinking) and its glyph in UTF-8, blanks on black at the end of a row left out. Every row ends with
// the colours reset and a line feed; control bytes in cells are shown as glyphs, never sent as controls.
std::string TerminalCopy(const ScreenSnapshot& screen);
