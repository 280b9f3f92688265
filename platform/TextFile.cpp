/*
 * Reads a file through one block buffer, where `next` up to `filled` marks the bytes not yet
 * taken. TextPeek alone refills it for the readers; taking, bulk scanning and line skipping build
 * on that. TextHasUnixLineEnds reads blocks itself, using the same buffer as scratch space.
 */
#include "platform/TextFile.h"

#include <algorithm>

#include "platform/Clock.h"

DosError TextOpen(TextInput& input, const std::string& name, Links links)
{
    input.filled = input.next = 0;
    input.at_end = false;
    return DosOpen(input.file, name, OpenMode::Read, links);
}

int TextPeek(TextInput& input)
{
    if (input.next >= input.filled) {
        // Once a read has given nothing, later peeks answer -1 without reading the file again.
        if (input.at_end) return -1;
        // A long file read to a line end far away would otherwise keep a signal or a closed window
        // waiting until the reading is over; a look per block costs nothing.
        CheckEndRequest();
        uint32_t done = 0;
        Check(DosRead(input.file, input.buffer, sizeof input.buffer, done));
        input.filled = done;
        input.next = 0;
        if (done == 0) {
            input.at_end = true;
            return -1;
        }
    }
    return input.buffer[input.next];
}

int TextTake(TextInput& input)
{
    const int byte = TextPeek(input);
    if (byte >= 0) ++input.next;
    return byte;
}

std::span<const uint8_t> TextBuffered(TextInput& input)
{
    // A successful peek leaves at least one unread byte, so the span is empty only at the end.
    if (TextPeek(input) < 0) return {};
    return {input.buffer + input.next, input.filled - input.next};
}

void TextSkipLine(TextInput& input, bool lf_ends_lines)
{
    constexpr int Cr = 13, Lf = 10, CtrlZ = 26;
    for (;;) {
        const int next = TextPeek(input);
        if (next < 0 || next == CtrlZ) return;
        TextTake(input);
        if (next == Cr) {
            // Peeking refills the buffer if needed, so a CR as the last byte of one block still
            // finds its LF in the next.
            if (TextPeek(input) == Lf) TextTake(input);
            return;
        }
        if (next == Lf && lf_ends_lines) return;
    }
}

bool TextHasUnixLineEnds(TextInput& input)
{
    constexpr uint8_t Cr = 13, Lf = 10, CtrlZ = 26;
    Check(DosSeek(input.file, 0));
    uint32_t lone_lfs = 0, crs = 0, looked_at = 0;
    uint8_t before = 0;
    bool ended = false;
    while (!ended && looked_at < UnixLineEndPrefix) {
        uint32_t done = 0;
        Check(DosRead(input.file, input.buffer, std::min<uint32_t>(sizeof input.buffer, UnixLineEndPrefix - looked_at),
                      done));
        ended = done == 0;
        for (uint32_t k = 0; k < done && !ended; ++k) {
            const uint8_t byte = input.buffer[k];
            if (byte == CtrlZ) ended = true;
            if (byte == Cr) ++crs;
            // `before` outlives the block loop, so a CR LF split between two reads is not counted
            // as a lone LF.
            if (byte == Lf && before != Cr) ++lone_lfs;
            before = byte;
        }
        looked_at += done;
    }
    // The scan overwrote the buffer and moved the file position, so both start afresh together.
    Check(DosSeek(input.file, 0));
    input.filled = input.next = 0;
    input.at_end = false;
    // A tie, or a text with no line ends at all, counts as not Unix.
    return lone_lfs > crs;
}

DosError TextClose(TextInput& input) { return DosClose(input.file); }
