// The one clock of the machine and the seam to the back-end that shows it. Every wait of the programs
// (delays, fades, key waits, display frames) goes through here, so the headless back-end can run them on
// virtual time. A back-end is a table of operations chosen once at start-up.
#pragma once

#include <cstddef>
#include <cstdint>

struct Backend {
    const char* name;
    void (*start)();                                      // take over the display and keyboard
    void (*stop)();                                       // give them back; safe to call twice
    int64_t (*now_us)();                                  // monotonic microseconds
    void (*sleep_until)(int64_t deadline_us);             // show the machine, take keys, return at the deadline
    void (*wait_input)();                                 // show the machine, take keys; return when a key waits
    void (*poll_input)();                                 // take keys that have arrived, without waiting
    void (*tone)(unsigned hertz);                         // 0 silences
    void (*console_text)(const uint8_t* bytes, std::size_t count);  // optional: console output as it happens
};

void SelectBackend(const Backend* backend);
const Backend* CurrentBackend();
void StartBackend();   // once, before the program's first output
void StopBackend();    // on every way out; the exit chain calls it last

int64_t NowUs();
void SleepUntilUs(int64_t deadline_us);
void DelayMs(unsigned milliseconds);

// The emulated VGA's display frames: 70.086 a second on absolute deadlines from StartBackend.
constexpr double FrameRateHz = 70.086;
// Returns at the start of the next frame; FrameNumber counts the frames begun since start.
void WaitNextFrame();
uint64_t FrameNumber();
bool InVerticalRetrace();  // for port 3DAh

// An outside request to end (a signal, the window closed): back-ends set it, the next wait ends the
// program through the exit chain with the given code. Safe to call from a signal handler.
void RequestEnd(int exit_code);
// Ends the program now if an end was requested; every wait calls it.
void CheckEndRequest();
