// The viewer's reading of a text document: the file handed to the interpreter in tokens, each ending
// with a space or an "m" or in front of a line end, with the viewer's own move to the next row at each
// line end. The reading can stop after any byte and go on from there later, so that a document that
// arrives a few bytes at a time is read by the same rules as one read whole.
#pragma once

#include <cstdint>
#include <limits>

#include "platform/PString.h"
#include "platform/TextFile.h"

// Reading stops at the first token boundary with this many rows rendered.
inline constexpr uint16_t LastRenderedRow = 255;

// Where a reading stands between two bytes.
enum class ReadingAt : uint8_t {
    LineStart,   // the file's start or behind a line end: the next byte begins a token, whatever it is
    AfterCr,     // behind a line end's CR: an LF right here is part of that line end
    AfterToken,  // behind a whole token: a line end here is one, anything else begins a token
    InToken,     // inside a token: a line end here ends it, anything else goes on with it
    Ended,       // the end of file came, or the last row was reached between two tokens
};

struct DocumentReading {
    bool lf_ends_lines = false;  // the file has Unix line ends (TextHasUnixLineEnds)
    ReadingAt at = ReadingAt::LineStart;
    uint8_t token_bytes = 0;  // of the token being read, kept for the interpreter (at most 255)
    PString<255> held;        // of those, the ones it has not had yet
    uint64_t taken = 0;       // bytes of the file read so far
};

// A reading of the open file from its start; judges its line ends, leaving the input at its start.
DocumentReading StartReading(TextInput& input);

// Reads on from where `reading` stands while fewer than `until` bytes of the file are taken: to the
// end of file (the physical end or the first Ctrl-Z), or until HighestRow reaches LastRenderedRow
// between two tokens. Every byte taken has done its part: the bytes of a token cut short by `until`
// are with the interpreter, the rest follow when the reading goes on. True once the reading has
// ended; at the physical end it ends whatever `until` says. A token that runs on past the bytes read
// ahead reaches the interpreter once it ends, so that an end request while the next block is read
// leaves the lines before it as they were.
bool ReadDocument(DocumentReading& reading, TextInput& input, uint64_t until = std::numeric_limits<uint64_t>::max());

// Renders the open file from its start to its end. The interpreter goes on from the state it is in.
void RenderDocument(TextInput& input);
