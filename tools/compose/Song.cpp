/*
 * Reads the song text line by line into a Song, stopping at the first fault with a SongError.
 * ParseSong keeps track of the open block and hands its lines to ParseSetting for instruments or
 * TrackLine for tracks, which in turn builds cells through ParseRow. Tracks must be defined before
 * a pattern or a copy names them, because their cells are copied at that point. Instruments and
 * the order list may refer to things defined later, so those references are checked once the whole
 * text has been read.
 */
#include "tools/compose/Song.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>
#include <sstream>

namespace compose {
namespace {

std::string Trim(const std::string& s)
{
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// Splits on blanks, keeping a double-quoted text as one token (without its quotes).
std::vector<std::string> Tokens(const std::string& line, int line_no)
{
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < line.size()) {
        if (std::isspace(static_cast<unsigned char>(line[i]))) {
            ++i;
            continue;
        }
        // A quote counts only at the start of a token; inside a word it is an ordinary character.
        // The next token may follow the closing quote without a blank, and "" gives an empty
        // token.
        if (line[i] == '"') {
            std::size_t close = line.find('"', i + 1);
            if (close == std::string::npos) throw SongError(line_no, "unterminated quoted text");
            out.push_back(line.substr(i + 1, close - i - 1));
            i = close + 1;
            continue;
        }
        std::size_t j = i;
        while (j < line.size() && !std::isspace(static_cast<unsigned char>(line[j]))) ++j;
        out.push_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

bool ParseInt(const std::string& token, int& value)
{
    // Six digits at most keep atoi from overflowing. Signs are refused as well, so a parsed value
    // is never negative and callers that accept 0 need to check only the upper bound.
    if (token.empty() || token.size() > 6) return false;
    for (char c : token)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    value = std::atoi(token.c_str());
    return true;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

void ParseSetting(const std::string& token, Instrument& instrument, int line_no)
{
    std::size_t eq = token.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == token.size())
        throw SongError(line_no, "expected key=value, found \"" + token + "\"");
    std::string key = token.substr(0, eq);
    std::string value = token.substr(eq + 1);
    char* end = nullptr;
    double number = std::strtod(value.c_str(), &end);
    // strtod stops at the first character it cannot use, so the whole value must have been
    // consumed: "12x" is refused.
    if (end == value.c_str() || *end != '\0') throw SongError(line_no, "\"" + value + "\" is not a number");
    if (key == "volume") {
        // The range is tested first, so that a huge number never reaches the conversion to int,
        // which would be undefined for it.
        if (number < 0 || number > 64 || number != static_cast<int>(number))
            throw SongError(line_no, "volume must be a whole number from 0 to 64");
        // Volume gets its own field and stays out of settings, where the synthesiser would reject
        // it as a key that no generator reads.
        instrument.volume = static_cast<int>(number);
        return;
    }
    if (instrument.settings.count(key)) throw SongError(line_no, "setting \"" + key + "\" given twice");
    instrument.settings[key] = number;
}

// One row event: "RR NOTE [INS [EFFECT]]".
// Returns the instrument number the event names, 0 for none.
int ParseRow(const std::vector<std::string>& t, TrackRows& rows, int line_no)
{
    int row = 0;
    if (!ParseInt(t[0], row) || row >= RowsPerPattern)
        throw SongError(line_no, "row \"" + t[0] + "\" is not a row number from 0 to 63");
    if (t.size() < 2 || t.size() > 4) throw SongError(line_no, "a row is: row note [instrument [effect]]");
    // Omitted columns, ".." and "..." keep the cell's zeros, which stand for no instrument and no
    // effect.
    Cell cell;
    int note = ParseNote(t[1]);
    if (note < 0) throw SongError(line_no, "\"" + t[1] + "\" is not a note from C-1 to B-3 or ---");
    cell.note = static_cast<uint8_t>(note);
    if (t.size() >= 3 && t[2] != "..") {
        int instrument = 0;
        if (!ParseInt(t[2], instrument) || instrument < 1 || instrument > SampleSlots)
            throw SongError(line_no, "\"" + t[2] + "\" is not an instrument from 1 to 31 or ..");
        cell.instrument = static_cast<uint8_t>(instrument);
    }
    if (t.size() == 4 && t[3] != "...") {
        const std::string& e = t[3];
        // The length is tested before each index, so a token of the wrong size yields -1 here and
        // fails below. "C20" gives effect 12 and param 2 * 16 + 0 = 32.
        int d0 = e.size() == 3 ? HexDigit(e[0]) : -1;
        int d1 = e.size() == 3 ? HexDigit(e[1]) : -1;
        int d2 = e.size() == 3 ? HexDigit(e[2]) : -1;
        if (d0 < 0 || d1 < 0 || d2 < 0) throw SongError(line_no, "\"" + e + "\" is not an effect of three hex digits");
        cell.effect = static_cast<uint8_t>(d0);
        cell.param = static_cast<uint8_t>(d1 * 16 + d2);
    }
    // The cell is stored only after every column has passed, and it replaces the row whole: a
    // later event on the same row does not merge with the earlier one.
    rows[static_cast<std::size_t>(row)] = cell;
    return cell.instrument;
}

// One event or directive of a track block.
void TrackLine(const std::vector<std::string>& t, TrackRows& track, std::map<std::string, TrackRows>& tracks,
               std::vector<std::pair<int, int>>& pending_uses, int line_no)
{
    if (t[0] == "copy") {
        if (t.size() != 2 || !tracks.count(t[1])) throw SongError(line_no, "copy needs the name of an earlier track");
        // Replaces all 64 rows, including those this block has already set, so copy belongs before
        // the changes made to it. Instrument uses need no new record, since they were noted when
        // the source track was read.
        track = tracks[t[1]];
        return;
    }
    if (t[0] == "repeat") {
        int every = 0;
        if (t.size() != 2 || !ParseInt(t[1], every) || every < 1 || RowsPerPattern % every != 0)
            throw SongError(line_no, "repeat needs a length that divides 64");
        // Tiles the first rows over the rest of the track, overwriting what was there; with repeat
        // 16, row 37 takes row 5. Events given after the directive stay as single exceptions.
        for (int r = every; r < RowsPerPattern; ++r)
            track[static_cast<std::size_t>(r)] = track[static_cast<std::size_t>(r % every)];
        return;
    }
    // "fill FROM TO STEP event": the event on every STEP-th row from FROM up to TO.
    // "effect FROM TO EFFECT": the effect on each row from FROM to TO, notes kept.
    if (t[0] == "fill" || t[0] == "effect") {
        int from = 0, to = 0, step = 1;
        bool fill = t[0] == "fill";
        // The number of tokens before the event or effect itself. The size test below comes first,
        // so that the tokens read after it are known to exist.
        std::size_t head = fill ? 4 : 3;
        if (t.size() < head + 1 || !ParseInt(t[1], from) || !ParseInt(t[2], to) || from > to ||
            to >= RowsPerPattern || (fill && (!ParseInt(t[3], step) || step < 1)))
            throw SongError(line_no, fill ? "fill needs FROM TO STEP and a row event" : "effect needs FROM TO and an effect");
        if (!fill && t.size() != 4) throw SongError(line_no, "effect needs FROM TO and one effect");
        for (int r = from; r <= to; r += step) {
            // The event is parsed into a scratch track, because ParseRow overwrites a whole cell
            // and "effect" must keep the note and instrument already there.
            TrackRows scratch{};
            // Rebuilds the tokens of a plain row event so that ParseRow does all the checking. At
            // row 8, "fill 0 60 8 C-2 3" becomes "8 C-2 3", and "effect 0 15 A04" becomes "8 ---
            // .. A04".
            std::vector<std::string> e{std::to_string(r)};
            if (!fill) e.insert(e.end(), {"---", "..", t[3]});
            // For "effect" this range is empty, since its tokens were added above.
            e.insert(e.end(), t.begin() + static_cast<long>(fill ? head : t.size()), t.end());
            int used = ParseRow(e, scratch, line_no);
            if (used) pending_uses.emplace_back(used, line_no);
            Cell& cell = track[static_cast<std::size_t>(r)];
            const Cell& made = scratch[static_cast<std::size_t>(r)];
            if (fill) {
                cell = made;
            } else {
                cell.effect = made.effect;
                cell.param = made.param;
            }
        }
        return;
    }
    // Anything that is not a directive must be a row event beginning with its row number.
    if (int used = ParseRow(t, track, line_no)) pending_uses.emplace_back(used, line_no);
}

}  // namespace

int ParseNote(const std::string& token)
{
    if (token == "---") return 0;
    if (token.size() != 3) return -1;
    static const char* const names[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
    // Any character other than 1 to 3 falls outside the range below, whatever it is. "D#2" has
    // name index 3 and gives (2 - 1) * 12 + 3 + 1 = 16.
    int octave = token[2] - '0';
    if (octave < 1 || octave > 3) return -1;
    for (int i = 0; i < 12; ++i)
        if (token.compare(0, 2, names[i]) == 0) return (octave - 1) * 12 + i + 1;
    return -1;
}

Song ParseSong(const std::string& text)
{
    Song song;
    // A map keeps its elements in place when others are added, so the track pointer below stays
    // valid while its block is open.
    std::map<std::string, TrackRows> tracks;
    std::map<int, PatternRows> patterns;
    std::set<int> slots;
    std::map<int, int> instrument_lines;
    // Kept until the end of the text, so that tracks may name instruments defined further down;
    // the line lets the message point at the event.
    std::vector<std::pair<int, int>> pending_uses;  // instrument number, line

    enum class Block { None, Instrument, Track } block = Block::None;
    TrackRows* track = nullptr;
    Instrument* instrument = nullptr;

    std::istringstream in(text);
    std::string raw;
    int line_no = 0;
    while (std::getline(in, raw)) {
        ++line_no;
        // "#" opens a comment only at the start of a word, since sharps ("G#1") carry one too.
        for (std::size_t i = 0; i < raw.size(); ++i)
            if (raw[i] == '#' && (i == 0 || std::isspace(static_cast<unsigned char>(raw[i - 1])))) {
                raw.erase(i);
                break;
            }
        // Trimming also removes the carriage return that a file with Windows line ends leaves on
        // each line.
        std::string line = Trim(raw);
        if (line.empty()) continue;
        std::vector<std::string> t = Tokens(line, line_no);
        // The line is not empty here, so there is at least one token.
        const std::string& word = t[0];

        if (block == Block::Instrument) {
            if (word == "end" && t.size() == 1) {
                block = Block::None;
                continue;
            }
            for (const std::string& s : t) ParseSetting(s, *instrument, line_no);
            continue;
        }
        if (block == Block::Track) {
            // "end" must stand alone on its line. After a ";" it would reach TrackLine and be
            // refused as a row number.
            if (word == "end" && t.size() == 1) {
                block = Block::None;
                continue;
            }
            // Several row events and directives may share a line, separated by ";".
            std::stringstream segments(line);
            std::string segment;
            while (std::getline(segments, segment, ';')) {
                std::vector<std::string> e = Tokens(Trim(segment), line_no);
                // Empty segments are skipped, so a trailing ";" does no harm.
                if (!e.empty()) TrackLine(e, *track, tracks, pending_uses, line_no);
            }
            continue;
        }

        if (word == "title") {
            if (t.size() != 2) throw SongError(line_no, "title needs one quoted text");
            if (t[1].size() > 20) throw SongError(line_no, "the title holds at most 20 characters");
            song.title = t[1];
        } else if (word == "instrument") {
            int slot = 0;
            if (t.size() < 4 || !ParseInt(t[1], slot) || slot < 1 || slot > SampleSlots)
                throw SongError(line_no, "instrument needs a slot from 1 to 31, a quoted name and a generator");
            if (!slots.insert(slot).second) throw SongError(line_no, "instrument " + t[1] + " defined twice");
            if (t[2].size() > 22) throw SongError(line_no, "an instrument name holds at most 22 characters");
            song.instruments.push_back(Instrument{slot, t[2], t[3], {}, 64, line_no});
            // Taken anew after each push_back, which may move the vector's elements; the pointer
            // is used only until this instrument's block ends.
            instrument = &song.instruments.back();
            instrument_lines[slot] = line_no;
            // Settings may begin on the instrument line itself, but the block opens either way and
            // still needs its "end".
            for (std::size_t i = 4; i < t.size(); ++i) ParseSetting(t[i], *instrument, line_no);
            block = Block::Instrument;
        } else if (word == "track") {
            if (t.size() != 2) throw SongError(line_no, "track needs a name");
            // "-" is reserved because pattern lines use it for a silent channel.
            if (t[1] == "-" || tracks.count(t[1])) throw SongError(line_no, "track \"" + t[1] + "\" defined twice");
            // Creates the track with 64 empty cells, so rows the block never mentions are silent.
            track = &tracks[t[1]];
            block = Block::Track;
        } else if (word == "pattern") {
            int number = 0;
            if (t.size() != 2 + Channels || !ParseInt(t[1], number) || number > 63)
                throw SongError(line_no, "pattern needs a number from 0 to 63 and four track names (- for silence)");
            if (patterns.count(number)) throw SongError(line_no, "pattern " + t[1] + " defined twice");
            PatternRows rows{};
            for (int ch = 0; ch < Channels; ++ch) {
                const std::string& name = t[static_cast<std::size_t>(2 + ch)];
                if (name == "-") continue;
                auto it = tracks.find(name);
                if (it == tracks.end()) throw SongError(line_no, "no track named \"" + name + "\"");
                // Turns the track, a column of rows, into one channel of the pattern's row-by-row
                // layout, the order in which cells are written to the module.
                for (int r = 0; r < RowsPerPattern; ++r)
                    rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(ch)] = it->second[static_cast<std::size_t>(r)];
            }
            patterns[number] = rows;
        } else if (word == "order") {
            for (std::size_t i = 1; i < t.size(); ++i) {
                int number = 0;
                if (!ParseInt(t[i], number) || number > 63) throw SongError(line_no, "\"" + t[i] + "\" is not a pattern number");
                // Positions are appended, so the list may be spread over several order lines.
                // Whether the patterns exist is checked after the last line.
                song.order.push_back(number);
            }
        } else {
            throw SongError(line_no, "unknown word \"" + word + "\"");
        }
    }
    if (block != Block::None) throw SongError(line_no, "the last block has no end");
    if (song.order.empty() || song.order.size() > 128) throw SongError(0, "the order list needs 1 to 128 positions");
    // Covers every track, including those no pattern uses.
    for (const auto& [slot, at] : pending_uses)
        if (!slots.count(slot)) throw SongError(at, "instrument " + std::to_string(slot) + " is not defined");
    // The module stores patterns 0 up to the highest one in the order list, so gaps would be dead weight.
    int highest = 0;
    for (int p : song.order) highest = std::max(highest, p);
    for (int p = 0; p <= highest; ++p) {
        // With the order 0 2, pattern 1 must exist too, because the module identifies patterns by
        // position alone.
        if (!patterns.count(p)) throw SongError(0, "pattern " + std::to_string(p) + " is in the order list's range but not defined");
        song.patterns.push_back(patterns[p]);
    }
    // Patterns 0 to highest are all present by now, so the counts differ only when one is numbered
    // above highest.
    if (patterns.size() != song.patterns.size()) throw SongError(0, "a pattern is defined but never played");
    return song;
}

}  // namespace compose
