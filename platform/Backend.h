// The seam between the emulated PC and whatever shows it: a back-end is one table of operations, chosen
// once at start-up (the window, the terminal, or the tests' headless one). The clock calls it; nothing
// in the programs' logic sees which one runs. Here too what the clock counts from (the moment the
// back-end started) and an outside request to end, which the back-ends make and the clock acts on.
#pragma once

#include <cstddef>
#include <cstdint>

struct Backend {
    const char* name;
    void (*start)();                           // take over the display and keyboard
    void (*stop)();                            // give them back; safe to call twice
    int64_t (*now_us)();                       // monotonic microseconds
    void (*sleep_until)(int64_t deadline_us);  // show the machine, take keys, return at the deadline
    void (*wait_input)();                      // show the machine, take keys; return when a key waits
    void (*poll_input)();                      // take keys that have arrived, without waiting
    void (*tone)(unsigned hertz);              // 0 silences
    void (*console_text)(const uint8_t* bytes, std::size_t count);  // optional: console output as it happens
    void (*caption)(const char* text);  // optional: a line beside the picture (a title), "" for none
    int text_rows;                      // the text rows it shows at most; 0: all the VGA's lines hold
};

void SelectBackend(const Backend* backend);
const Backend* CurrentBackend();
void StartBackend();  // once, before the program's first output
void StopBackend();   // on every way out; the exit chain calls it last
// The program's last screen is finished and meant to be seen: a back-end that would take it away as the
// program ends (a window closes) keeps it on view a while first. The others show it as they stop anyway.
void HoldFinalScreen();
bool FinalScreenHeld();

// A short line the back-end shows beside the picture, never over it (the window's or the terminal's
// title): what the program says about the screen it shows. "" takes it away.
void SetDisplayCaption(const char* text);
// The line last set, "" when none: for a screen that says more beside what is already said.
const char* DisplayCaption();
// The text rows of `lines` scan lines the back-end shows of `shown_lines` (the VGA's lines shown): a
// terminal of 25 rows shows 25 of a mode's 50.
int ShownScanLinesFor(int lines, int shown_lines);

// Where the display frames count from (Clock.h): the moment the back-end's start began, then the moment
// it was ready. Safe from any thread.
int64_t BackendFrameOriginUs();
// Goes up at every selection and every start of a back-end: the clock counts the program's frames anew.
uint64_t BackendRuns();

// An outside request to end (a signal, the window closed): back-ends set it, the clock's next wait ends
// the program through the exit chain with the given code (CheckEndRequest). Safe to call from a signal
// handler; a new selection forgets it.
void RequestEnd(int exit_code);
// The requested exit code, and the request gone; -1 when none.
int TakeEndRequest();
// Whether an end was requested and not yet acted on; leaves the request in place.
bool EndRequested();
