// The song source of the module composer: a text of instruments, named one-channel tracks of 64 rows,
// patterns of four tracks and an order list. ParseSong reads it into a Song; nothing here synthesises or
// writes bytes.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace compose {

constexpr int RowsPerPattern = 64;
constexpr int Channels = 4;
constexpr int SampleSlots = 31;

// One cell of a tracker pattern. note is 0 for none, else 1 (C-1) to 36 (B-3).
struct Cell {
    uint8_t note = 0;
    uint8_t instrument = 0;
    uint8_t effect = 0;
    uint8_t param = 0;
};

using TrackRows = std::array<Cell, RowsPerPattern>;
using PatternRows = std::array<std::array<Cell, Channels>, RowsPerPattern>;

// A synthesised instrument: a generator name and its numeric settings, checked by the synthesiser.
struct Instrument {
    int slot = 0;  // 1..31
    std::string name;
    std::string generator;
    std::map<std::string, double> settings;
    int volume = 64;
    int line = 0;  // where it was defined, for the synthesiser's messages
};

struct Song {
    std::string title;
    std::vector<Instrument> instruments;
    std::vector<PatternRows> patterns;  // numbered from 0
    std::vector<int> order;
};

// A fault in the source, with the line it was found on (0 when it concerns the whole song).
struct SongError : std::runtime_error {
    int line;
    SongError(int at_line, const std::string& message) : std::runtime_error(message), line(at_line) {}
};

Song ParseSong(const std::string& text);

// "C-1" .. "B-3" to 1..36; "---" to 0. Returns -1 for anything else.
int ParseNote(const std::string& token);

}  // namespace compose
