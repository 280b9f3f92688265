#include "tools/compose/Synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

namespace compose {
namespace {

constexpr double TwoPi = 2.0 * std::numbers::pi;

// Reads an instrument's settings; whatever is left unread at the end was a typing mistake.
class Settings {
public:
    explicit Settings(const Instrument& instrument) : instrument_(instrument) {}
    double Get(const std::string& key, double fallback)
    {
        read_.insert(key);
        auto it = instrument_.settings.find(key);
        return it == instrument_.settings.end() ? fallback : it->second;
    }
    // A whole number within [low, high].
    long Count(const std::string& key, long fallback, long low, long high)
    {
        double v = Get(key, static_cast<double>(fallback));
        if (v != std::floor(v) || v < static_cast<double>(low) || v > static_cast<double>(high))
            Fail(key + " must be a whole number from " + std::to_string(low) + " to " + std::to_string(high));
        return static_cast<long>(v);
    }
    double Range(const std::string& key, double fallback, double low, double high)
    {
        double v = Get(key, fallback);
        if (v < low || v > high) Fail(key + " is out of range");
        return v;
    }
    void CheckAllRead()
    {
        for (const auto& [key, value] : instrument_.settings)
            if (!read_.count(key)) Fail("\"" + key + "\" is not a setting of " + instrument_.generator);
    }
    [[noreturn]] void Fail(const std::string& message) const
    {
        throw SongError(instrument_.line, "instrument " + std::to_string(instrument_.slot) + ": " + message);
    }

private:
    const Instrument& instrument_;
    std::set<std::string> read_;
};

// A fixed-seed linear congruential generator: white noise that is the same on every run.
class Noise {
public:
    explicit Noise(uint32_t seed) : state_(seed) {}
    double Next()
    {
        state_ = state_ * 1664525u + 1013904223u;
        return static_cast<double>(state_ >> 8) / 8388608.0 - 1.0;
    }

private:
    uint32_t state_;
};

double SoftClip(double x, double drive)
{
    if (drive <= 0.0) return x;
    return std::tanh(drive * x) / std::tanh(drive);
}

// Scales to the 8-bit range with the loudest point at level, and rounds.
std::vector<int8_t> Quantize(const std::vector<double>& wave, double level)
{
    double peak = 0.0;
    for (double v : wave) peak = std::max(peak, std::fabs(v));
    double scale = peak > 0.0 ? level * 127.0 / peak : 0.0;
    std::vector<int8_t> out(wave.size());
    for (std::size_t i = 0; i < wave.size(); ++i) {
        long q = std::lround(wave[i] * scale);
        out[i] = static_cast<int8_t>(std::clamp(q, -128L, 127L));
    }
    return out;
}

// One-shot samples: the player repeats the first two bytes once the sample has ended, so they must be
// silent, and the tail fades to zero so that nothing clicks when a note is cut short by the next.
SampleData OneShot(std::vector<double> wave, double level)
{
    if (wave.size() % 2) wave.push_back(0.0);
    std::size_t fade = std::min<std::size_t>(64, wave.size());
    for (std::size_t i = 0; i < fade; ++i) wave[wave.size() - 1 - i] *= static_cast<double>(i) / static_cast<double>(fade);
    SampleData s;
    s.bytes = Quantize(wave, level);
    if (s.bytes.size() >= 2) s.bytes[0] = s.bytes[1] = 0;
    return s;
}

// Pitch sweep from start to end Hz, exponential decay: an electronic bass drum.
SampleData Kick(Settings& set)
{
    long length = set.Count("length", 3000, 64, 65534);
    double rate = set.Range("rate", 16574.0, 1000.0, 60000.0);
    double start = set.Range("start", 200.0, 10.0, 5000.0);
    double end = set.Range("end", 45.0, 10.0, 5000.0);
    double sweep = set.Range("sweep", 25.0, 0.1, 5000.0) / 1000.0;
    double decay = set.Range("decay", 160.0, 0.1, 5000.0) / 1000.0;
    double click = set.Range("click", 0.3, 0.0, 2.0);
    double drive = set.Range("drive", 1.5, 0.0, 20.0);
    double level = set.Range("level", 1.0, 0.0, 1.0);
    Noise noise(static_cast<uint32_t>(set.Count("seed", 1, 0, 1000000)));
    set.CheckAllRead();

    std::vector<double> wave(static_cast<std::size_t>(length));
    double phase = 0.0;
    for (std::size_t i = 0; i < wave.size(); ++i) {
        double t = static_cast<double>(i) / rate;
        double f = end + (start - end) * std::exp(-t / sweep);
        double body = std::sin(phase) * std::exp(-t / decay);
        double snap = click * noise.Next() * std::exp(-t / 0.0015);
        wave[i] = SoftClip(body + snap, drive);
        phase += TwoPi * f / rate;
    }
    return OneShot(wave, level);
}

// A tuned body under high-passed noise.
SampleData Snare(Settings& set)
{
    long length = set.Count("length", 4000, 64, 65534);
    double rate = set.Range("rate", 16574.0, 1000.0, 60000.0);
    double tone = set.Range("tone", 190.0, 10.0, 5000.0);
    double tone_decay = set.Range("tone_decay", 40.0, 0.1, 5000.0) / 1000.0;
    double noise_decay = set.Range("noise_decay", 90.0, 0.1, 5000.0) / 1000.0;
    double mix = set.Range("noise", 0.7, 0.0, 1.0);
    double color = set.Range("color", 0.6, 0.0, 0.999);
    double drive = set.Range("drive", 1.2, 0.0, 20.0);
    double level = set.Range("level", 1.0, 0.0, 1.0);
    Noise noise(static_cast<uint32_t>(set.Count("seed", 2, 0, 1000000)));
    set.CheckAllRead();

    std::vector<double> wave(static_cast<std::size_t>(length));
    double phase = 0.0, last_in = 0.0, hp = 0.0;
    for (std::size_t i = 0; i < wave.size(); ++i) {
        double t = static_cast<double>(i) / rate;
        double n = noise.Next();
        hp = color * (hp + n - last_in);
        last_in = n;
        double body = std::sin(phase) * std::exp(-t / tone_decay);
        phase += TwoPi * tone * (1.0 + 0.5 * std::exp(-t / 0.01)) / rate;
        double hiss = hp * std::exp(-t / noise_decay);
        wave[i] = SoftClip((1.0 - mix) * body + mix * hiss * 1.6, drive);
    }
    return OneShot(wave, level);
}

// High-passed noise with a short decay; a long decay makes an open hat or a cymbal.
SampleData Hat(Settings& set)
{
    long length = set.Count("length", 1000, 64, 65534);
    double rate = set.Range("rate", 16574.0, 1000.0, 60000.0);
    double decay = set.Range("decay", 20.0, 0.1, 5000.0) / 1000.0;
    double color = set.Range("color", 0.9, 0.0, 0.999);
    double level = set.Range("level", 1.0, 0.0, 1.0);
    Noise noise(static_cast<uint32_t>(set.Count("seed", 3, 0, 1000000)));
    set.CheckAllRead();

    std::vector<double> wave(static_cast<std::size_t>(length));
    double last_in = 0.0, hp = 0.0, hp2 = 0.0, last_hp = 0.0;
    for (std::size_t i = 0; i < wave.size(); ++i) {
        double t = static_cast<double>(i) / rate;
        double n = noise.Next();
        hp = color * (hp + n - last_in);
        last_in = n;
        hp2 = color * (hp2 + hp - last_hp);
        last_hp = hp;
        wave[i] = hp2 * std::exp(-t / decay);
    }
    return OneShot(wave, level);
}

// Amplitude of harmonic h (from 1) of a waveform; 0 where the waveform has none.
double Harmonic(const std::string& shape, long h, double width)
{
    double hd = static_cast<double>(h);
    if (shape == "saw") return 1.0 / hd;
    if (shape == "square") return h % 2 ? 1.0 / hd : 0.0;
    if (shape == "pulse") return std::sin(std::numbers::pi * hd * width) / hd;
    if (shape == "triangle") return h % 2 ? ((h / 2) % 2 ? -1.0 : 1.0) / (hd * hd) : 0.0;
    return h == 1 ? 1.0 : 0.0;  // sine
}

// A pitched instrument built from its harmonics, so that it is band-limited and its loop is exact: every
// oscillator runs a whole number of cycles within the loop, the phase grid being the loop length itself,
// and envelope and brightness hold still from the loop start on. One cycle is `cycle` samples long at the
// note the sample is tuned to (32 samples puts C-2 near middle C).
SampleData Tone(Settings& set, const std::string& shape)
{
    long cycle = set.Count("cycle", 32, 4, 4096);
    long head = set.Count("head", 0, 0, 65534);
    long loop = set.Count("loop", 0, 0, 65534);
    long voices = set.Count("voices", 1, 1, 8);
    long detune = set.Count("detune", 1, 0, 64);
    long attack = set.Count("attack", 8, 0, 65534);
    double sustain = set.Range("sustain", loop ? 0.7 : 0.0, 0.0, 1.0);
    double bright = set.Range("bright", 16.0, 0.5, 512.0);
    double dark = set.Range("dark", bright, 0.5, 512.0);
    double width = set.Range("width", 0.5, 0.01, 0.99);
    double drive = set.Range("drive", 0.0, 0.0, 20.0);
    double level = set.Range("level", 1.0, 0.0, 1.0);
    std::vector<double> ratios{1.0};
    for (const char* key : {"add1", "add2", "add3"}) {
        double semis = set.Range(key, 0.0, -24.0, 36.0);
        if (semis != 0.0) ratios.push_back(std::pow(2.0, semis / 12.0));
    }
    set.CheckAllRead();
    if (loop % 2 || head % 2) set.Fail("head and loop must be even");
    if (loop && loop % cycle) set.Fail("loop must be a whole number of cycles");
    if (head + loop < 2) set.Fail("the sample is empty");
    if (attack > head && loop) set.Fail("the attack must end before the loop");

    // One-shot tones still tune their oscillators on a grid, so voices detune alike in both kinds.
    const long grid = loop ? loop : 4096;
    struct Partial {
        long step;    // phase steps of 1/grid cycle per sample
        long offset;  // starting phase, in the same steps
        double amplitude;
        double harmonic;
    };
    std::vector<Partial> partials;
    for (double ratio : ratios) {
        long base = std::lround(static_cast<double>(grid) / static_cast<double>(cycle) * ratio);
        for (long v = 0; v < voices; ++v) {
            long k = base + (2 * v - (voices - 1)) * detune / 2;
            if (k < 1) set.Fail("a voice is detuned below zero");
            long offset = (v * 1543) % grid;  // voices start apart, so their sum does not peak at once
            for (long h = 1; static_cast<double>(h * k) < 0.45 * static_cast<double>(grid); ++h) {
                double a = Harmonic(shape, h, width);
                if (a != 0.0) partials.push_back({h * k % grid, h * offset % grid, a, static_cast<double>(h)});
            }
        }
    }

    std::size_t length = static_cast<std::size_t>(head + loop);
    // Envelope and brightness run their course within the head and hold still over the loop, so the
    // loop repeats exactly; a one-shot tone spends its whole length decaying.
    const long shaped = loop ? head : static_cast<long>(length);
    std::vector<double> wave(length);
    double peak = 0.0;
    for (std::size_t i = 0; i < length; ++i) {
        long n = static_cast<long>(i);
        double rest = n < shaped ? 1.0 - static_cast<double>(n) / static_cast<double>(shaped) : 0.0;
        double cutoff = dark + (bright - dark) * rest * rest;
        double env = sustain;
        if (n < attack) {
            env = static_cast<double>(n) / static_cast<double>(attack);
        } else if (n < shaped) {
            double d = 1.0 - static_cast<double>(n - attack) / static_cast<double>(shaped - attack);
            env = sustain + (1.0 - sustain) * d * d;
        }
        double sum = 0.0;
        for (const Partial& p : partials) {
            long phase = (p.step * (n % grid) + p.offset) % grid;
            double ratio = p.harmonic / cutoff;
            sum += p.amplitude * std::sin(TwoPi * static_cast<double>(phase) / static_cast<double>(grid)) /
                   std::sqrt(1.0 + ratio * ratio * ratio * ratio);
        }
        wave[i] = sum * env;
        peak = std::max(peak, std::fabs(wave[i]));
    }
    if (peak > 0.0)
        for (double& v : wave) v = SoftClip(v / peak, drive);
    if (!loop) return OneShot(wave, level);
    SampleData s;
    s.bytes = Quantize(wave, level);
    s.loop_start = static_cast<std::size_t>(head);
    s.loop_length = static_cast<std::size_t>(loop);
    return s;
}

}  // namespace

SampleData Synthesize(const Instrument& instrument)
{
    Settings set(instrument);
    const std::string& g = instrument.generator;
    if (g == "kick") return Kick(set);
    if (g == "snare") return Snare(set);
    if (g == "hat") return Hat(set);
    if (g == "saw" || g == "square" || g == "pulse" || g == "triangle" || g == "sine") return Tone(set, g);
    set.Fail("unknown generator \"" + g + "\"");
}

}  // namespace compose
