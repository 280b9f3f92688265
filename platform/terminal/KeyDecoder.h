// The terminal's key bytes turned into the BIOS pairs a PC keyboard would give. One table accepts the
// union of what xterm, rxvt, the Linux console, tmux and screen send, whatever TERM says, so no terminal
// description can mislead it. A lone Esc is told from the start of a sequence by a short timeout.
// The decoder owns only the bytes of an unfinished key; the back-end feeds it and takes the keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "platform/Keyboard.h"

class KeyDecoder {
public:
    // Long enough for a sequence split by a terminal or a network to come together, short enough that
    // Esc feels immediate.
    static constexpr int64_t EscTimeoutUs = 40'000;

    // Bytes read at time_us. A key still unfinished from an earlier read whose timeout has passed by
    // time_us is decided first, so Esc typed long before a letter stays Esc.
    void Feed(const uint8_t* bytes, std::size_t count, int64_t time_us, std::vector<BiosKey>& keys);
    // Decides an unfinished key once its timeout has passed: a lone Esc becomes Esc, a cut-off sequence
    // is dropped.
    void Expire(int64_t now_us, std::vector<BiosKey>& keys);
    // The moment Expire has something to decide; max() when nothing waits.
    int64_t Deadline() const;
    void Reset();

private:
    void Decode(bool force, std::vector<BiosKey>& keys);

    std::vector<uint8_t> pending_;
    int64_t last_byte_us_ = 0;
};

constexpr int64_t NoDeadline = std::numeric_limits<int64_t>::max();
