// The viewer's reading of a text document: the file handed to the interpreter in tokens, each ending
// with a space or an "m" or in front of a line end, with the viewer's own move to the next row at each
// line end.
#pragma once

#include <cstdint>

#include "platform/TextFile.h"

// Reading stops at the first token boundary with this many rows rendered.
inline constexpr uint16_t LastRenderedRow = 255;

// Renders the open file from its start to its end of file (the physical end or the first Ctrl-Z), or
// until HighestRow reaches LastRenderedRow between two tokens. The interpreter goes on from the state
// it is in.
void RenderDocument(TextInput& input);
