/*
 * Turns a parsed song into the bytes of a tracker module. ComposeModule synthesises each
 * instrument into a table indexed by slot; WriteModule then checks the total size, fills a zeroed
 * header in place and appends patterns and samples. The header is addressed by fixed offsets while
 * the rest relies on append order, so the buffer must be exactly the header's size when the first
 * pattern is pushed.
 */
#include "tools/compose/ModWriter.h"

#include <algorithm>

namespace compose {
namespace {

// Module header (big-endian words):
//   0  20  title            20 + 30 * (slot - 1): sample header of 30 bytes
//        +0  22  name   +22  2  length in words   +24  1  finetune   +25  1  volume
//        +26  2  loop start in words   +28  2  loop length in words (1 = no loop)
// 950   1  song length    951  1  restart byte    952  128  order list    1080  4  "M.K."
// 1084  patterns: 64 rows x 4 channels x 4 bytes, then the sample data, slot 1 first.
constexpr std::size_t HeaderBytes = 1084;
constexpr std::size_t PatternBytes = RowsPerPattern * Channels * 4;

void PutText(std::vector<uint8_t>& out, std::size_t at, const std::string& text, std::size_t width)
{
    // Text longer than width is cut; shorter text is padded by the zeros already in the buffer.
    for (std::size_t i = 0; i < width && i < text.size(); ++i) out[at + i] = static_cast<uint8_t>(text[i]);
}

void PutWord(std::vector<uint8_t>& out, std::size_t at, std::size_t value)
{
    out[at] = static_cast<uint8_t>(value >> 8);
    out[at + 1] = static_cast<uint8_t>(value);
}

}  // namespace

uint16_t NotePeriod(int note)
{
    static const uint16_t periods[36] = {
        856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
        428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
        214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};
    // There is no bounds check, so callers must handle 0 (no note) themselves. Note 13 reads entry
    // 12, 428, half the 856 of note 1 and so an octave higher.
    return periods[note - 1];
}

std::vector<uint8_t> WriteModule(const Song& song, const std::vector<SampleData>& samples)
{
    // A pattern takes 1024 bytes: 62 of them with the header make 64572 and leave 963 for samples,
    // while 63 never fit.
    std::size_t total = HeaderBytes + song.patterns.size() * PatternBytes;
    for (const SampleData& s : samples) total += s.bytes.size();
    if (total > MaxModuleBytes)
        throw SongError(0, "the module would be " + std::to_string(total) + " bytes; at most " +
                               std::to_string(MaxModuleBytes) + " fit");

    std::vector<uint8_t> out(HeaderBytes, 0);
    PutText(out, 0, song.title, 20);
    for (int slot = 1; slot <= SampleSlots; ++slot) {
        std::size_t at = 20 + 30 * static_cast<std::size_t>(slot - 1);
        const SampleData* s = static_cast<std::size_t>(slot) <= samples.size() ? &samples[static_cast<std::size_t>(slot - 1)] : nullptr;
        int volume = 0;
        for (const Instrument& instrument : song.instruments)
            if (instrument.slot == slot) {
                PutText(out, at, instrument.name, 22);
                volume = instrument.volume;
            }
        std::size_t length = s ? s->bytes.size() : 0;
        // The header counts words but the data loop below writes every byte, so a sample needs an
        // even length; an odd one would shift all samples after it.
        PutWord(out, at + 22, length / 2);
        out[at + 25] = static_cast<uint8_t>(volume);
        if (s && s->loop_length) {
            PutWord(out, at + 26, s->loop_start / 2);
            PutWord(out, at + 28, s->loop_length / 2);
        } else {
            PutWord(out, at + 28, 1);
        }
    }
    out[950] = static_cast<uint8_t>(song.order.size());
    out[951] = 127;
    for (std::size_t i = 0; i < song.order.size(); ++i) out[952 + i] = static_cast<uint8_t>(song.order[i]);
    PutText(out, 1080, "M.K.", 4);

    for (const PatternRows& pattern : song.patterns)
        for (const auto& row : pattern)
            for (const Cell& cell : row) {
                uint16_t period = cell.note ? NotePeriod(cell.note) : 0;
                // The instrument number is split around the 12-bit period. Note 13 (428, 0x1AC) on
                // instrument 18 (0x12) with effect C20 gives the bytes 11 AC 2C 20.
                out.push_back(static_cast<uint8_t>((cell.instrument & 0xF0) | (period >> 8)));
                out.push_back(static_cast<uint8_t>(period & 0xFF));
                out.push_back(static_cast<uint8_t>(((cell.instrument & 0x0F) << 4) | (cell.effect & 0x0F)));
                out.push_back(cell.param);
            }
    for (const SampleData& s : samples)
        for (int8_t b : s.bytes) out.push_back(static_cast<uint8_t>(b));
    return out;
}

std::vector<uint8_t> ComposeModule(const Song& song)
{
    // All 31 slots exist from the start, so unused ones stay empty and slot - 1 is a valid index
    // for the slots ParseSong lets through.
    std::vector<SampleData> samples(SampleSlots);
    for (const Instrument& instrument : song.instruments)
        samples[static_cast<std::size_t>(instrument.slot - 1)] = Synthesize(instrument);
    return WriteModule(song, samples);
}

}  // namespace compose
