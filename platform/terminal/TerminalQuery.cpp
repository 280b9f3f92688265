/*
 * Sorts the bytes a terminal sends back into answers to start-up queries and keys. Feed tries to
 * match an answer at each position: a whole one is recorded in QueryAnswers and skipped, a byte
 * that starts none goes to keys unchanged. An unfinished answer is kept in held_ and put before
 * the next read, but only while the caller is still waiting. Finish must follow the last waiting
 * Feed, or the held bytes stay back from the keys until a later read.
 */
#include "platform/terminal/TerminalQuery.h"

#include <cstdio>
#include <cstdlib>

#include "platform/terminal/TerminalGraphics.h"

namespace {

// Partial means the text ended before the form was decided, so more bytes could still complete it.
// Feed reads the length only for Whole, and QueryAnswers is written only then.
enum class Match { No, Partial, Whole };

// An answer at text[at]: its length when Whole.
Match MatchAnswer(const std::string& text, std::size_t at, std::size_t& length, QueryAnswers* answers)
{
    const std::size_t n = text.size();
    if (text[at] != '\x1b') return Match::No;
    if (at + 1 >= n) return Match::Partial;
    if (text[at + 1] == '[') {
        // CSI ? digits and semicolons c
        if (at + 2 >= n) return Match::Partial;
        if (text[at + 2] != '?') return Match::No;
        std::size_t i = at + 3;
        while (i < n && ((text[i] >= '0' && text[i] <= '9') || text[i] == ';')) ++i;
        // The bound applies only while the final c is missing: 60 parameter bytes (i - at = 63)
        // may still be held, 61 no longer.
        if (i >= n) return i - at < 64 ? Match::Partial : Match::No;
        if (text[i] != 'c') return Match::No;
        // For ESC [ ? 6 2 ; 4 c at 0, i is 7: the length is 8 and the attributes are "62;4".
        length = i + 1 - at;
        if (answers != nullptr) {
            answers->device_attributes = true;
            answers->attributes = text.substr(at + 3, i - at - 3);
        }
        return Match::Whole;
    }
    if (text[at + 1] == '_') {
        // APC G ... ST, the kitty graphics answer
        bool ok = false, edits = false;
        const int got = MatchGraphicsAnswer(text, at, ok, edits);
        if (got < 0) return Match::Partial;
        if (got == 0) return Match::No;
        length = static_cast<std::size_t>(got);
        if (answers != nullptr) {
            // Or-ed, because the image query and the edit are answered separately and the second
            // answer must not clear what the first one set.
            answers->kitty_graphics = answers->kitty_graphics || ok;
            answers->kitty_edits = answers->kitty_edits || edits;
        }
        return Match::Whole;
    }
    if (text[at + 1] == ']') {
        // OSC 4 ; index ; colour, ended by BEL or ST
        const std::string head = "\x1b]4;";
        for (std::size_t k = 0; k < head.size(); ++k) {
            if (at + k >= n) return Match::Partial;
            if (text[at + k] != head[k]) return Match::No;
        }
        std::size_t i = at + head.size();
        while (i < n && i - at < 96) {
            if (text[i] == '\a') break;
            if (text[i] == '\x1b') {
                // An ESC at the end of the text may be the first half of ST, so the next byte has
                // to decide.
                if (i + 1 >= n) return Match::Partial;
                if (text[i + 1] != '\\') return Match::No;
                break;
            }
            if (static_cast<uint8_t>(text[i]) < 0x20) return Match::No;
            ++i;
        }
        if (i >= n) return Match::Partial;
        // Without an end in 96 bytes this is taken for keys, which keeps an unterminated run from
        // being held for ever.
        if (i - at >= 96) return Match::No;
        const std::size_t body_start = at + head.size();
        length = i + (text[i] == '\a' ? 1 : 2) - at;
        const std::string body = text.substr(body_start, i - body_start);
        const std::size_t semicolon = body.find(';');
        if (semicolon == std::string::npos) return Match::No;
        char* end = nullptr;
        const long index = std::strtol(body.c_str(), &end, 10);
        // A local copy, since ParseOscColour may have written some components before it returns
        // false.
        uint8_t rgb[3];
        if (end != body.c_str() + semicolon || index < 0 || !ParseOscColour(body.substr(semicolon + 1), rgb))
            return Match::Whole;  // an answer still, of a kind nobody asked about: not a key either
        if (answers != nullptr && index < 16) {
            answers->palette[index] = true;
            for (int k = 0; k < 3; ++k) answers->rgb[index][k] = rgb[k];
        }
        return Match::Whole;
    }
    return Match::No;
}

}  // namespace

bool QueryAnswers::AllPalette() const
{
    for (bool answered : palette)
        if (!answered) return false;
    return true;
}

std::string StartupQueries(bool palette)
{
    std::string out;
    if (palette) {
        for (int i = 0; i < 16; ++i) {
            char query[16];
            std::snprintf(query, sizeof query, "\x1b]4;%d;?\x1b\\", i);
            out += query;
        }
    }
    out += "\x1b[c";
    return out;
}

bool ParseOscColour(const std::string& text, uint8_t rgb[3])
{
    if (text.rfind("rgb:", 0) != 0) return false;
    std::size_t at = 4;
    for (int k = 0; k < 3; ++k) {
        std::size_t digits = 0;
        unsigned value = 0;
        // A fifth digit is read so that an overlong component is refused below.
        while (at < text.size() && digits < 5) {
            const char c = text[at];
            int d = -1;
            if (c >= '0' && c <= '9') d = c - '0';
            if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
            if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
            if (d < 0) break;
            value = value * 16 + static_cast<unsigned>(d);
            ++digits;
            ++at;
        }
        if (digits == 0 || digits > 4) return false;
        // Scaled from its own width: "f" and "ffff" are both full.
        const unsigned top = (1u << (4 * digits)) - 1;
        // Rounded to nearest: "8" gives (8 * 255 + 7) / 15 = 136, "80" and "8000" both give 128.
        rgb[k] = static_cast<uint8_t>((value * 255 + top / 2) / top);
        if (k < 2) {
            if (at >= text.size() || text[at] != '/') return false;
            ++at;
        }
    }
    return at == text.size();
}

void AnswerScanner::Feed(const uint8_t* bytes, std::size_t count, bool waiting, QueryAnswers& answers,
                         std::string& keys)
{
    std::string text = held_;
    held_.clear();
    text.append(reinterpret_cast<const char*>(bytes), count);
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t length = 0;
        const Match match = MatchAnswer(text, at, length, &answers);
        if (match == Match::Whole) {
            at += length;
        } else if (match == Match::Partial && waiting) {
            held_ = text.substr(at);
            return;
        } else {
            // Only one byte is given up, so an answer starting right after a stray ESC is still
            // found.
            keys += text[at];
            ++at;
        }
    }
}

void AnswerScanner::Finish(std::string& keys)
{
    keys += held_;
    held_.clear();
}
