// The module player: background music from a four-channel tracker module, through one of three card
// drivers, and the tone of the PC speaker. The player owns the audio output and everything it plays;
// SoundCard and ModuleLoaded are written by PlayerInit and PlayerLoad only, and read by the program.
#pragma once

#include <cstdint>
#include <string>

// 0 no usable card, 1 Sound Blaster, 2 Sound Blaster Pro, 3 Gravis Ultrasound. Read-only outside.
extern uint16_t SoundCard;
// Nonzero once PlayerLoad has loaded a module. Read-only outside.
extern uint16_t ModuleLoaded;

// Card 0 detects: an audio output that opens in stereo gets driver 3, a mono one driver 1, none gives 0.
// Cards 1 to 3 start that driver; port, irq and dma are the card's resources, which an audio output here
// does not need. SoundCard becomes the card whose driver started, else 0. Only on success is
// PlayerShutdown hooked into the exit chain.
void PlayerInit(uint16_t card, uint16_t port, uint8_t irq, uint8_t dma);
// Reads the whole module from the file into the player's memory; the file is not needed afterwards.
// Without a card it does nothing and ModuleLoaded stays 0.
void PlayerLoad(const std::string& name);
// Plays the loaded module from its beginning, in the background; loop nonzero starts it over at each end,
// 0 stops it there.
void PlayerStart(uint16_t loop);
// Stops the music, closes the output and frees the module. Runs from the exit chain.
void PlayerShutdown();

// The drivers, each behind a single entry taking a function number. Every function returns nonzero on
// success; a number other than DriverStart does nothing and returns 0 while the driver is not started,
// and only one driver can hold the output at a time.
enum DriverFunction : uint16_t {
    DriverStart = 0,    // open the output in the card's format
    DriverStop = 1,     // stop, close, free the module
    DriverLoad = 2,     // read the module of the file `name`
    DriverPlay = 3,     // play the loaded module from its beginning; `loop` as PlayerStart's
    DriverLastSpare = 9 // 4 to 9 exist, do nothing and succeed once started; higher numbers fail
};
struct DriverCall {
    uint16_t port = 0;
    uint8_t irq = 0;
    uint8_t dma = 0;
    const char* name = nullptr;  // NUL-terminated
    uint16_t loop = 0;
};
using DriverEntry = uint16_t (*)(uint16_t function, const DriverCall& call);

// Output formats: 8-bit mono at 22,050 Hz; 8-bit stereo at 22,050 Hz; 16-bit stereo at 44,100 Hz or
// the output's own rate, interpolated.
uint16_t SoundBlasterDriver(uint16_t function, const DriverCall& call);
uint16_t SoundBlasterProDriver(uint16_t function, const DriverCall& call);
uint16_t UltrasoundDriver(uint16_t function, const DriverCall& call);
// The entry of card 1 to 3; nullptr for any other number.
DriverEntry CardDriver(uint16_t card);

// The PC speaker: a square wave of the given frequency mixed into the output, 0 silences it. Does
// nothing while no driver holds the output. Safe to call from any thread.
void AudioTone(unsigned hertz);
