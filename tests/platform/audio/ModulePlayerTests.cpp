// The module player against SDL's dummy output (real time, nothing written) and its disk output (raw PCM
// into a file, as fast as the player can mix with SDL_DISKAUDIODELAY=0), so no sound device is needed:
// the drivers, the module file and what reaches the output. The music itself is the mixer's tests'.
#include "platform/audio/ModuleMixer.h"
#include "platform/audio/ModulePlayer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "platform/RunTime.h"
#include "tests/TempDir.h"
#include "tests/platform/audio/Samples.h"

namespace {

struct Ended {
    int code;
};
void ThrowOnEnd(int code) { throw Ended{code}; }

std::string ThemeBytes() { return TempDir::Read(KELVANE_MODULE_FILE); }

class ModulePlayerTest : public testing::Test {
protected:
    void SetUp() override
    {
        ResetRunTime();
        SetTerminator(ThrowOnEnd);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        TempDir::Write("duz.mod", ThemeBytes());
        TempDir::Write("notes.txt", "not a tracker module at all\n");
    }
    void TearDown() override
    {
        PlayerShutdown();
        ResetRunTime();
        SetTerminator(nullptr);
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
        unsetenv("SDL_DISKAUDIODELAY");
    }

    // Raw PCM goes to out.pcm as fast as it is mixed.
    void UseDiskOutput()
    {
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", (dir_.Path() + "/out.pcm").c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "0", 1);
    }
    // Waits until the disk output holds at least `bytes`; a generous bound keeps a hung player from
    // hanging the test (false then).
    bool WaitForDiskOutput(std::uintmax_t bytes)
    {
        std::string path = dir_.Path() + "/out.pcm";
        auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        std::error_code ec;
        while (std::filesystem::file_size(path, ec) < bytes || ec) {
            if (std::chrono::steady_clock::now() > give_up) {
                ADD_FAILURE() << "the disk output stayed below " << bytes << " bytes";
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    std::uintmax_t DiskOutputSize()
    {
        std::error_code ec;
        std::uintmax_t size = std::filesystem::file_size(dir_.Path() + "/out.pcm", ec);
        return ec ? 0 : size;
    }
    // Everything written once `bytes` are there, the output closed.
    std::string DiskOutput(std::uintmax_t bytes)
    {
        WaitForDiskOutput(bytes);
        PlayerShutdown();
        return TempDir::Read(dir_.Path() + "/out.pcm");
    }
    // The disk output from byte `from` on.
    std::string DiskOutputFrom(std::uintmax_t from)
    {
        std::ifstream in(dir_.Path() + "/out.pcm", std::ios::binary);
        in.seekg(static_cast<std::streamoff>(from));
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Whether the disk output's first `bytes` are all `value`, read a block at a time: a slow start may
    // have let the device write a great deal of silence.
    bool DiskOutputStartsWith(std::uintmax_t bytes, char value)
    {
        std::ifstream in(dir_.Path() + "/out.pcm", std::ios::binary);
        std::vector<char> block(1 << 20);
        while (bytes > 0) {
            const auto n = static_cast<std::streamsize>(std::min<std::uintmax_t>(bytes, block.size()));
            if (!in.read(block.data(), n)) return false;
            if (std::any_of(block.begin(), block.begin() + n, [&](char b) { return b != value; })) return false;
            bytes -= static_cast<std::uintmax_t>(n);
        }
        return true;
    }

    TempDir dir_;
};

// The output of a card as signed 16-bit levels.
using Pcm = Samples<int>;

Pcm Decode(const std::string& bytes, int channels, bool eight_bit)
{
    Pcm pcm{channels, {}};
    if (eight_bit) {
        for (unsigned char b : bytes) pcm.samples.push_back((int(b) - 128) * 256);
    } else {
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
            pcm.samples.push_back(int16_t(uint16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8)));
    }
    return pcm;
}

struct CardCase {
    uint16_t card;
    DriverEntry driver;
    int rate;
    int channels;
    bool eight_bit;
};
const CardFormat* const CardFormats[] = {&SoundBlasterFormat, &SoundBlasterProFormat, &UltrasoundFormat};
const CardCase Cards[] = {
    {1, SoundBlasterDriver, 22050, 1, true},
    {2, SoundBlasterProDriver, 22050, 2, true},
    {3, UltrasoundDriver, 44100, 2, false},
};

TEST_F(ModulePlayerTest, CardNumberSelectsTheDriverAndDetectionFindsTheStereoCard)
{
    const struct {
        uint16_t asked;
        uint16_t expected;
    } cases[] = {{1, 1}, {2, 2}, {3, 3}, {4, 0}, {0xFFFF, 0}, {0, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        PlayerInit(c.asked, 0x220, 5, 1);
        EXPECT_EQ(SoundCard, c.expected);
        PlayerShutdown();
    }
}

TEST_F(ModulePlayerTest, NoAudioOutputMeansNoCardAndEveryCallDoesNothing)
{
    setenv("SDL_AUDIODRIVER", "no-such-output", 1);
    PlayerInit(0, 0, 0, 0);
    EXPECT_EQ(SoundCard, 0);
    PlayerLoad("duz.mod");
    EXPECT_EQ(ModuleLoaded, 0);
    PlayerStart(1);
    AudioTone(440);
    for (const CardCase& c : Cards) EXPECT_EQ(c.driver(4, DriverCall{}), 0);
}

TEST_F(ModulePlayerTest, PlayerLoadReportsWhetherTheModuleLoaded)
{
    PlayerInit(0, 0, 0, 0);
    ASSERT_EQ(SoundCard, 3);
    const struct {
        const char* name;
        uint16_t loaded;
    } cases[] = {{"missing.mod", 0},
                 {"notes.txt", 0},
                 {"duz.mod", 1},
                 {"", 0},
                 // What may take the module file's name from outside: never read, never waited on.
                 {"link.mod", 0},
                 {"zero.mod", 0},
                 {"fifo.mod", 0}};
    ASSERT_EQ(symlink("duz.mod", "link.mod"), 0);
    ASSERT_EQ(symlink("/dev/zero", "zero.mod"), 0);
    ASSERT_EQ(mkfifo("fifo.mod", 0600), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerLoad(c.name);
        EXPECT_EQ(ModuleLoaded, c.loaded);
    }
}

TEST_F(ModulePlayerTest, DriverFunctionsDoNothingUntilTheDriverIsStarted)
{
    for (const CardCase& c : Cards) {
        SCOPED_TRACE(c.card);
        DriverCall module;
        module.name = "duz.mod";
        for (uint16_t f : {uint16_t{1}, uint16_t{2}, uint16_t{3}, uint16_t{4}, uint16_t{9}, uint16_t{10}})
            EXPECT_EQ(c.driver(f, module), 0) << "function " << f;

        EXPECT_NE(c.driver(DriverStart, DriverCall{}), 0);
        for (const CardCase& other : Cards)
            if (other.card != c.card) {
                EXPECT_EQ(other.driver(DriverStart, DriverCall{}), 0) << "the output is taken";
            }
        for (uint16_t f = 4; f <= 9; ++f) EXPECT_NE(c.driver(f, DriverCall{}), 0) << "function " << f;
        EXPECT_EQ(c.driver(10, DriverCall{}), 0);
        EXPECT_EQ(c.driver(0xFFFF, DriverCall{}), 0);

        EXPECT_EQ(c.driver(DriverPlay, DriverCall{}), 0) << "nothing loaded yet";
        DriverCall missing;
        missing.name = "missing.mod";
        EXPECT_EQ(c.driver(DriverLoad, missing), 0);
        EXPECT_NE(c.driver(DriverLoad, module), 0);
        DriverCall loop;
        loop.loop = 1;
        EXPECT_NE(c.driver(DriverPlay, loop), 0);

        EXPECT_NE(c.driver(DriverStop, DriverCall{}), 0);
        EXPECT_EQ(c.driver(DriverStop, DriverCall{}), 0);
        EXPECT_EQ(c.driver(DriverPlay, loop), 0);
    }
}

TEST_F(ModulePlayerTest, TheExitChainShutsThePlayerDown)
{
    PlayerInit(0, 0, 0, 0);
    PlayerLoad("duz.mod");
    PlayerStart(1);
    ASSERT_NE(UltrasoundDriver(4, DriverCall{}), 0);
    EXPECT_THROW(RunError(2), Ended);
    EXPECT_EQ(UltrasoundDriver(4, DriverCall{}), 0) << "still started after the run-time error";
}

// The first frame of pcm at or after from that is not silent; pcm.Frames() when there is none.
std::size_t FirstSound(const Pcm& pcm, std::size_t from = 0)
{
    while (from < pcm.Frames() && pcm.Silent(from)) ++from;
    return from;
}

// Each card's output carries the mixer's samples in the card's format, from the start on: the device
// path adds nothing and loses nothing. (What the samples are, the mixer's own tests say.) The song
// starts with a buffer of the device, after whatever silence the output wrote before it; the output is
// waited on until it holds the whole stretch from there, however slowly either thread runs.
TEST_F(ModulePlayerTest, EachCardPlaysTheMixersSamplesInItsFormat)
{
    const std::string theme = ThemeBytes();
    const std::unique_ptr<Song> song = Song::FromBytes({theme.begin(), theme.end()});
    ASSERT_NE(song, nullptr);
    for (const CardCase& c : Cards) {
        SCOPED_TRACE(c.card);
        const CardFormat& format = *CardFormats[c.card - 1];
        const std::size_t frames = 3 * std::size_t(c.rate);

        ModuleMixer mixer;
        mixer.Start(c.rate, c.channels);
        mixer.Play(song->Fresh(false, format.interpolation));
        std::vector<int16_t> mixed(frames * std::size_t(c.channels));
        for (std::size_t at = 0; at < mixed.size(); at += std::size_t(1024 * c.channels))
            mixer.Fill(mixed.data() + at,
                       int(std::min<std::size_t>(1024, (mixed.size() - at) / std::size_t(c.channels))), 0);
        Pcm expected{c.channels, {}};
        // The Sound Blasters keep the top 8 bits.
        for (int16_t s : mixed) expected.samples.push_back(c.eight_bit ? (s >> 8) * 256 : s);
        const std::size_t sound = FirstSound(expected);
        ASSERT_LT(sound, expected.Frames());

        UseDiskOutput();
        PlayerInit(c.card, 0, 0, 0);
        ASSERT_EQ(SoundCard, c.card);
        PlayerLoad("duz.mod");
        ASSERT_EQ(ModuleLoaded, 1);
        // Before the start the output holds silence only, however much of it a slow load let the device
        // write; whole buffers of it, since the song begins with a buffer of its own.
        const auto frame_bytes = std::uintmax_t(c.channels * (c.eight_bit ? 1 : 2));
        const std::uintmax_t buffer_bytes = 1024 * frame_bytes;
        const std::uintmax_t silent = DiskOutputSize() / buffer_bytes * buffer_bytes;
        PlayerStart(0);
        // The song's first buffer comes at the latest after what the file holds now, what the writer
        // still buffers and the buffer being mixed: wait for that and the whole stretch after it (the
        // size alone, so that a fast device and a slow test never read a growing file), then close.
        const std::uintmax_t latest = DiskOutputSize() + (64 << 10) + 2 * buffer_bytes;
        ASSERT_TRUE(WaitForDiskOutput(latest + frames * frame_bytes));
        PlayerShutdown();
        EXPECT_TRUE(DiskOutputStartsWith(silent, c.eight_bit ? char(0x80) : char(0))) << "sound before the start";
        const Pcm played = Decode(DiskOutputFrom(silent), c.channels, c.eight_bit);

        // Silence, then the song from its first frame on at the start of a buffer.
        const std::size_t heard = FirstSound(played);
        ASSERT_GE(heard, sound);
        const std::size_t start = heard - sound;
        EXPECT_EQ(start % 1024, 0u) << "the song starts inside a buffer, at frame " << start;
        ASSERT_GE(played.Frames(), start + frames);
        std::size_t differ = 0, first = frames;
        for (std::size_t f = 0; f < frames; ++f)
            for (int ch = 0; ch < c.channels; ++ch)
                if (played.At(start + f, ch) != expected.At(f, ch)) {
                    ++differ;
                    first = std::min(first, f);
                }
        EXPECT_EQ(differ, 0u) << "samples of " << frames << " frames, from frame " << first << " of the song on ("
                              << start + first << " of the output)";
    }
}

// The tone reaches the output only while it is open, and stops when silenced.
TEST_F(ModulePlayerTest, ToneSoundsOnlyWhileTheOutputIsOpen)
{
    AudioTone(700);  // no output yet: forgotten
    UseDiskOutput();
    PlayerInit(3, 0, 0, 0);
    const std::uintmax_t second = 44100 * 4;
    WaitForDiskOutput(4096);
    AudioTone(1000);
    WaitForDiskOutput(DiskOutputSize() + second);
    AudioTone(0);
    Pcm pcm = Decode(DiskOutput(DiskOutputSize() + second / 2), 2, false);
    ASSERT_GT(pcm.Frames(), 0u);
    EXPECT_TRUE(pcm.Silent(0));

    std::size_t on = 0;
    while (on < pcm.Frames() && pcm.Silent(on)) ++on;
    ASSERT_LT(on + 44100, pcm.Frames()) << "no tone, or too short a one";
    int edges = 0;
    for (std::size_t f = on + 1; f < on + 11025; ++f) edges += pcm.At(f - 1, 0) < 0 && pcm.At(f, 0) > 0;
    EXPECT_NEAR(edges, 250, 2);
    EXPECT_TRUE(pcm.Silent(pcm.Frames() - 1)) << "the tone did not stop";
}

}  // namespace
