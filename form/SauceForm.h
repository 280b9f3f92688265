// The add and edit form behind Enter on a plain file: it probes the file again, appends a new record
// after the type list and the "Write Sauce?" question, or rewrites the three text fields of an existing
// one at once. It works on the browser's SauceRecord and ProbeSize and owns no state between calls.
#pragma once

#include <cstdint>
#include <string>

// One pass over the file: probe, the add or the edit path, close. Does nothing when the file cannot be
// opened. cursor and count only redraw the browser's list when the add path restores the main screen.
void RunSauceForm(const std::string& name, int16_t cursor, int16_t count);

// Reads a line at the cursor through the BIOS keyboard, echoing in colour 7: extended keys are ignored,
// Enter and Esc both end it keeping the text, Backspace drops the last character, every other code
// (controls included) is taken while the text is shorter than max.
std::string InputLine(uint8_t max);

// The "Write Sauce?" box over the type list and its answer: one ReadCommandKey code, no flush before it,
// echoed as a glyph inside the box at (40,9). Leaves the cursor shown.
uint8_t AskWriteSauce();

// Told on the status line with a bell when the file changed under the program and nothing was written
// (by the form, or by a strip); the text stays until a key is pressed, and that key is no command (the
// browser flushes).
constexpr const char* NotWrittenText = "File changed, nothing written";
void TellNotWritten();

// Today's local date into SauceRecord's Date field as CCYYMMDD.
void SauceDateToday();
