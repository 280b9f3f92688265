// A byte reader over a file opened by name, for the programs' text-file rules: look at the next byte,
// take it, tell the physical end, skip to the next line. Which bytes end a line or the file is the
// callers' rule.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/Dos.h"

struct TextInput {
    DosFile file;
    uint8_t buffer[8192];
    uint32_t filled = 0;
    uint32_t next = 0;
    bool at_end = false;
};

// An existing file, for reading; with Links::Refuse a symbolic link is refused (error 5), as by DosOpen.
DosError TextOpen(TextInput& input, const std::string& name, Links links = Links::Follow);
// The next byte, or -1 at the physical end; read errors end the program, and so does an outside
// request to end (CheckEndRequest) that comes while a long file is read.
int TextPeek(TextInput& input);
int TextTake(TextInput& input);  // the same, and consumes it
// The bytes read ahead, from the next one on, for a reader that scans them in bulk: when none are left
// the next block is read first, with the same look for an end request as TextPeek's. Empty at the
// physical end. Valid until the input is read again.
std::span<const uint8_t> TextBuffered(TextInput& input);
// Consumes `count` of the bytes TextBuffered gave.
inline void TextConsume(TextInput& input, uint32_t count) { input.next += count; }
// Through the next line end: a CR and one LF directly behind it, or, where lf_ends_lines, a lone LF.
// Stops in front of a Ctrl-Z (26), which ends a text file, and at the physical end.
void TextSkipLine(TextInput& input, bool lf_ends_lines);
// Whether the text has Unix line ends: within its first UnixLineEndPrefix bytes, up to its first
// Ctrl-Z, the lone LFs (not right behind a CR) outnumber the CRs. A DOS piece that moves down with a
// lone LF here and there still has a CR at every line end, so it keeps its columns. Looks from the start
// of the file and leaves the input at the start, nothing taken.
constexpr uint32_t UnixLineEndPrefix = 64 * 1024;
bool TextHasUnixLineEnds(TextInput& input);
DosError TextClose(TextInput& input);
