// The terminal's bytes as they come in: answers to the start-up queries taken out, the rest decoded into
// BIOS keys that go into the buffer as it has room.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <deque>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Keyboard.h"
#include "platform/terminal/KeyDecoder.h"
#include "platform/terminal/TerminalQuery.h"
#include "platform/terminal/TerminalState.h"

namespace terminal_backend {

namespace {

// A paste larger than this is cut.
constexpr std::size_t MostKeysBehind = 4096;

AnswerScanner answer_scanner;
KeyDecoder decoder;
std::vector<BiosKey> decoded;
std::deque<BiosKey> keys_behind;  // decoded keys for which the BIOS buffer had no room yet

void DecodeKeys(const std::string& keys, int64_t now_us)
{
    decoder.Feed(reinterpret_cast<const uint8_t*>(keys.data()), keys.size(), now_us, decoded);
}

}  // namespace

void ResetKeys()
{
    decoder.Reset();
    decoded.clear();
    keys_behind.clear();
}

void ResetAnswerScanner() { answer_scanner = AnswerScanner{}; }

void FeedInput(const uint8_t* bytes, std::size_t count, bool starting, int64_t now_us)
{
    std::string keys;
    answer_scanner.Feed(bytes, count, starting, answers, keys);
    DecodeKeys(keys, now_us);
}

void FinishAnswers(int64_t now_us)
{
    std::string keys;
    answer_scanner.Finish(keys);
    DecodeKeys(keys, now_us);
}

int64_t KeyDeadline() { return decoder.Deadline(); }

void TakeKeys(int64_t now_us)
{
    uint8_t bytes[4096];
    while (!input_dead) {
        pollfd p{InputFd, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) break;
        if ((p.revents & POLLIN) != 0) {
            const ssize_t n = read(InputFd, bytes, sizeof bytes);
            if (n > 0) {
                // An answer to a start-up query that came too late is not a key.
                FeedInput(bytes, static_cast<std::size_t>(n), false, now_us);
                continue;
            }
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) break;
        }
        // The terminal is gone: end as on a hang-up.
        input_dead = true;
        ending = true;
        RequestEnd(128 + SIGHUP);
    }
    decoder.Expire(now_us, decoded);
    // While the terminal is too small for the screen nobody sees what a key would act on, and some act
    // at once on a file (d deletes, e strips): keys typed then are dropped.
    if (phase == Phase::Screen && too_small) {
        decoded.clear();
        keys_behind.clear();
    }
    // Keys come into the buffer as it has room. A read holds more than 15 keys only when they were
    // pasted or sent by a program, never typed, so the rest follow as the program reads, as typing would.
    for (const BiosKey& key : decoded)
        if (keys_behind.size() < MostKeysBehind) keys_behind.push_back(key);
    decoded.clear();
    while (!keys_behind.empty() && BiosKeysWaiting() < KeyBufferSize) {
        BiosPushKey(keys_behind.front());
        keys_behind.pop_front();
    }
}

}  // namespace terminal_backend
