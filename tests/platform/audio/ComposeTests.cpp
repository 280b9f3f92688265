// The module composer and the theme it builds: the module's layout from small song sources, the faults
// it refuses, and the theme itself as the decoder reads and plays it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <libopenmpt/libopenmpt.hpp>

#include "tests/TempDir.h"
#include "tools/compose/ModWriter.h"
#include "tools/compose/Song.h"
#include "tools/compose/Synth.h"

namespace {

using compose::ComposeModule;
using compose::ParseSong;
using compose::SongError;

unsigned Word(const std::vector<uint8_t>& m, std::size_t at) { return unsigned(m[at]) << 8 | m[at + 1]; }

TEST(ComposeTest, LaysOutHeaderPatternsAndSamples)
{
    const char* source = R"(title "fixture"
instrument 1 "thump" kick length=100
end
instrument 17 "buzz" saw volume=40
  cycle=32 head=64 loop=128
end
track a
  00 C-1 01 F06; 01 B-3 17 C20   # sharps and comments: G#1 is a note, "# x" a comment
  fill 8 12 2 A-2 .. 047
  effect 9 9 B00
  13 G#1
end
pattern 0 a - - a
pattern 1 - a - -
order 1 0 1
)";
    std::vector<uint8_t> m = ComposeModule(ParseSong(source));
    ASSERT_EQ(m.size(), 1084u + 2 * 1024 + 100 + 192);
    EXPECT_EQ(std::string(m.begin(), m.begin() + 7), "fixture");
    EXPECT_EQ(std::string(m.begin() + 1080, m.begin() + 1084), "M.K.");
    EXPECT_EQ(m[950], 3);
    EXPECT_EQ(std::vector<uint8_t>(m.begin() + 952, m.begin() + 956), (std::vector<uint8_t>{1, 0, 1, 0}));

    // Slot 1, one-shot: 50 words, volume 64, loop length 1 word. Slot 17: 96 words, loop from word 32 for 64.
    EXPECT_EQ(std::string(m.begin() + 20, m.begin() + 25), "thump");
    EXPECT_EQ(Word(m, 20 + 22), 50u);
    EXPECT_EQ(m[20 + 25], 64);
    EXPECT_EQ(Word(m, 20 + 26), 0u);
    EXPECT_EQ(Word(m, 20 + 28), 1u);
    const std::size_t slot17 = 20 + 30 * 16;
    EXPECT_EQ(Word(m, slot17 + 22), 96u);
    EXPECT_EQ(m[slot17 + 25], 40);
    EXPECT_EQ(Word(m, slot17 + 26), 32u);
    EXPECT_EQ(Word(m, slot17 + 28), 64u);
    EXPECT_EQ(Word(m, 20 + 30 * 2 + 28), 1u) << "an empty slot";

    auto cell = [&](int pattern, int row, int channel) {
        std::size_t at = 1084 + std::size_t(pattern) * 1024 + std::size_t(row) * 16 + std::size_t(channel) * 4;
        return std::vector<uint8_t>(m.begin() + long(at), m.begin() + long(at) + 4);
    };
    const struct {
        int row;
        std::vector<uint8_t> bytes;
    } rows[] = {
        {0, {0x03, 0x58, 0x1F, 0x06}},   // C-1 = period 856, instrument 1, F06
        {1, {0x10, 0x71, 0x1C, 0x20}},   // B-3 = period 113, instrument 17 split over both nibbles
        {8, {0x00, 0xFE, 0x00, 0x47}},   // A-2 = period 254, arpeggio
        {9, {0x00, 0x00, 0x0B, 0x00}},   // effect over an empty row
        {10, {0x00, 0xFE, 0x00, 0x47}},
        {11, {0x00, 0x00, 0x00, 0x00}},
        {13, {0x02, 0x1A, 0x00, 0x00}},  // G#1 = period 538
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.row);
        EXPECT_EQ(cell(0, r.row, 0), r.bytes);
        EXPECT_EQ(cell(0, r.row, 3), r.bytes);
        EXPECT_EQ(cell(1, r.row, 1), r.bytes);
        EXPECT_EQ(cell(0, r.row, 1), (std::vector<uint8_t>{0, 0, 0, 0}));
    }
    const std::size_t samples = 1084 + 2 * 1024;
    EXPECT_EQ(m[samples], 0);
    EXPECT_EQ(m[samples + 1], 0) << "a one-shot sample repeats its first word once it has ended";
}

TEST(ComposeTest, RefusesFaultySourcesNamingTheLine)
{
    const std::string tail = "pattern 0 t - - -\norder 0\n";
    const struct {
        const char* name;
        std::string source;
        int line;
    } cases[] = {
        {"misspelt setting", "instrument 1 \"k\" kick\n  lenght=100\nend\ntrack t\nend\n" + tail, 1},
        {"unknown generator", "instrument 1 \"k\" organ\nend\ntrack t\nend\n" + tail, 1},
        {"row past 63", "track t\n  64 C-2\nend\n" + tail, 2},
        {"note out of range", "track t\n  00 C-4\nend\n" + tail, 2},
        {"instrument not defined", "track t\n  00 C-2 01\n  01 C-2\nend\n" + tail, 2},
        {"bad effect", "track t\n  00 C-2 .. G00\nend\n" + tail, 2},
        {"unknown track", "track t\nend\npattern 0 t - x -\norder 0\n", 3},
        {"pattern never defined", "track t\nend\npattern 0 t - - -\norder 0 1\n", 0},
        {"pattern never played", "track t\nend\npattern 0 t - - -\npattern 1 t - - -\norder 0\n", 0},
        {"block without end", "track t\n  00 C-2\n", 2},
        {"loop not whole cycles", "instrument 1 \"s\" saw cycle=32 loop=100\nend\ntrack t\nend\n" + tail, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            ComposeModule(ParseSong(c.source));
            ADD_FAILURE() << "accepted";
        } catch (const SongError& e) {
            EXPECT_EQ(e.line, c.line) << e.what();
        }
    }
}

TEST(ComposeTest, RefusesAModuleTooLargeForItsResource)
{
    std::string source;
    for (int i = 1; i <= 4; ++i) source += "instrument " + std::to_string(i) + " \"h\" hat length=16000\nend\n";
    source += "track t\nend\npattern 0 t - - -\norder 0\n";
    EXPECT_THROW(ComposeModule(ParseSong(source)), SongError);
}

// A loop that does not join up clicks at every pass; the theme's sustained instruments must join up as
// smoothly as they move anywhere inside their loops.
TEST(ComposeTest, ThemeInstrumentLoopsJoinUp)
{
    compose::Song song = ParseSong(TempDir::Read(KELVANE_THEME_SONG));
    int looped = 0;
    for (const compose::Instrument& instrument : song.instruments) {
        compose::SampleData s = compose::Synthesize(instrument);
        if (!s.loop_length) continue;
        SCOPED_TRACE(instrument.name);
        ++looped;
        int largest_step = 0;
        for (std::size_t i = s.loop_start + 1; i < s.loop_start + s.loop_length; ++i)
            largest_step = std::max(largest_step, std::abs(s.bytes[i] - s.bytes[i - 1]));
        int wrap = std::abs(s.bytes[s.loop_start] - s.bytes[s.loop_start + s.loop_length - 1]);
        EXPECT_LE(wrap, largest_step + 1);
    }
    EXPECT_GE(looped, 4);
}

TEST(ComposeTest, ComposerOutputIsTheSameOnEveryRun)
{
    TempDir dir;
    for (const char* name : {"one.mod", "two.mod"}) {
        std::string command = std::string("'") + KELVANE_COMPOSER + "' '" + KELVANE_THEME_SONG + "' " + name;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    std::string one = TempDir::Read("one.mod");
    EXPECT_FALSE(one.empty());
    EXPECT_EQ(one, TempDir::Read("two.mod"));
    EXPECT_EQ(one, TempDir::Read(KELVANE_MODULE_FILE));
}

TEST(ComposeTest, ComposerWritesNothingForAFaultySource)
{
    TempDir dir;
    TempDir::Write("bad.song", "track t\n  00 X-2\nend\n");
    std::string command = std::string("'") + KELVANE_COMPOSER + "' bad.song out.mod 2>/dev/null";
    EXPECT_NE(std::system(command.c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists("out.mod"));
    EXPECT_FALSE(std::filesystem::exists("out.mod.part"));
}

TEST(ThemeModuleTest, IsAFourChannelModuleOfAMinuteOrMoreThatFitsItsResource)
{
    std::string bytes = TempDir::Read(KELVANE_MODULE_FILE);
    ASSERT_GT(bytes.size(), 1084u);
    EXPECT_LT(bytes.size(), 65536u);
    EXPECT_EQ(bytes.substr(1080, 4), "M.K.");
    openmpt::module module(bytes.data(), bytes.size());
    EXPECT_EQ(module.get_num_channels(), 4);
    EXPECT_EQ(module.get_num_samples(), 31);
    EXPECT_GE(module.get_duration_seconds(), 60.0);
}

// Past its end the song goes on at its first row, and a second or so later it sounds exactly as it did
// the first time: nothing of the outro hangs over into the restart.
TEST(ThemeModuleTest, LoopsBackToItsBeginningSeamlessly)
{
    std::string bytes = TempDir::Read(KELVANE_MODULE_FILE);
    openmpt::module module(bytes.data(), bytes.size());
    module.set_repeat_count(-1);
    const double seconds = module.get_duration_seconds();
    const int rate = 44100;
    const std::size_t frames = std::size_t((seconds + 7) * rate);
    const std::size_t past_end = std::size_t((seconds + 0.5) * rate);
    std::vector<int16_t> pcm(frames * 2);
    ASSERT_EQ(module.read_interleaved_stereo(rate, past_end, pcm.data()), past_end) << "the song stopped at its end";
    EXPECT_EQ(module.get_current_order(), 0);
    EXPECT_LT(module.get_current_row(), 8);
    ASSERT_EQ(module.read_interleaved_stereo(rate, frames - past_end, pcm.data() + past_end * 2), frames - past_end);

    const std::size_t loop = std::size_t(std::lround(seconds * rate)) * 2;
    double signal = 0, difference = 0;
    for (std::size_t i = std::size_t(rate) * 2; i < std::size_t(rate) * 2 * 7; ++i) {
        signal += double(pcm[i]) * pcm[i];
        difference += double(pcm[i] - pcm[loop + i]) * (pcm[i] - pcm[loop + i]);
    }
    ASSERT_GT(signal, 0.0);
    EXPECT_LT(std::sqrt(difference / signal), 0.01);
}

}  // namespace
