// Questions put to the terminal at start-up and the scanner that takes its answers out of the key
// stream. The answers are told from keys by their form alone; every other byte goes on to the key
// decoder in the order it came, so no key the user typed meanwhile is lost. The scanner owns only the
// bytes of an answer not yet complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// What has been answered so far.
struct QueryAnswers {
    bool device_attributes = false;  // the primary device attributes (CSI ? ... c)
    std::string attributes;          // their parameters, such as "62;22"
    bool palette[16] = {};           // OSC 4 colour n answered
    uint8_t rgb[16][3] = {};
    bool kitty_graphics = false;  // the kitty graphics query answered OK (TerminalGraphics.h)
    bool kitty_edits = false;     // and its edit of an image
    bool AllPalette() const;
};

// The palette query for colours 0-15 (when palette is true), then the device attributes query, which
// every terminal answers last: once its answer is in, nothing more is coming.
std::string StartupQueries(bool palette);

class AnswerScanner {
public:
    // Bytes read from the terminal: answers go into answers, the rest is appended to keys. While
    // waiting (the query is still open) a partial answer at the end is held for the next read; after
    // it, only an answer whole in one read is taken out (a late one), so an Esc typed alone is never held.
    void Feed(const uint8_t* bytes, std::size_t count, bool waiting, QueryAnswers& answers, std::string& keys);
    // The query is over: a held partial answer was keys after all.
    void Finish(std::string& keys);

private:
    std::string held_;
};

// One OSC 4 colour value ("rgb:R/G/B" with 1 to 4 hex digits a component) as 8-bit components.
bool ParseOscColour(const std::string& text, uint8_t rgb[3]);
