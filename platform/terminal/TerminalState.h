// The terminal back-end's rooms and the state they share. Terminal.cpp holds the back-end's operations
// (the waits, the console lines, the title); TerminalSession.cpp the start, the stop, the signals and
// what is learnt of the terminal; TerminalFrames.cpp the output and the frame loop that shows the machine;
// TerminalKeys.cpp the bytes that come in, as keys and as answers. All of it runs on the program's thread;
// the signal handler touches only the signal flags and the wake-up pipe.
#pragma once

#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/VgaReader.h"
#include "platform/terminal/ScreenWriter.h"
#include "platform/terminal/TerminalCapabilities.h"
#include "platform/terminal/TerminalQuery.h"

namespace terminal_backend {

// Lines: console output passes through as ordinary terminal lines. Screen: the terminal shows the
// text memory, from the moment the program first changes the whole screen.
enum class Phase { Lines, Screen };

constexpr int InputFd = STDIN_FILENO;

inline bool started = false;
inline int output_fd = -1;
inline bool have_termios = false;
inline int wake_pipe[2] = {-1, -1};
inline volatile std::sig_atomic_t end_signals = 0;

inline Phase phase = Phase::Lines;
inline std::optional<ScreenWriter> writer;
inline TerminalCapabilities capabilities;
inline QueryAnswers answers;
inline std::string output;  // bytes the terminal has not taken yet
inline std::size_t output_sent = 0;
inline bool output_dead = false;  // the terminal hung up; nobody sees the screen any more
inline bool input_dead = false;
inline bool ending = false;  // this back-end asked the program to end
inline int64_t last_frame_drawn = -1;
inline bool redraw = false;  // clear the terminal and draw the screen whole at the next chance
inline bool too_small = false;
inline int terminal_columns = ScreenColumns, terminal_rows = ScreenRows;
// The machine's screen as this back-end last read it: every picture and frame is made from it.
inline ScreenSnapshot screen;
inline DisplayFrame frame_now;
inline DisplayFrame frame_drawn;
inline bool frame_drawn_valid = false;
inline bool picture_animated = false;  // the picture shown blinks or has the VGA's cursor in it
inline unsigned tone_hz = 0;
inline bool console_written = false;  // console output changed the text memory since the last look

// ---- TerminalFrames.cpp: output, which never blocks the program (a terminal that cannot keep up makes
// frames drop, not time), and the frames.

bool OutputPending();
void WriteSome();
// Waits for the terminal to take the output, or gives up on it after a while.
void FlushOutput();
void ReadTerminalSize();
// Reads the machine's screen into `screen`, with the whole rows the terminal shows.
void TakeScreen();
// The terminal takes kitty graphics or sixel: the machine's picture is shown, not its cells.
bool Pictures();
// The machine's picture in frame `index`, sent as far as the terminal does not show it yet.
void ShowPicture(uint64_t index);
// From the lines to the screen: what was on the terminal scrolls up out of sight (into the scrollback,
// where the terminal keeps one), so the PC's screen stands at the top left.
void EnterScreen();
// The machine as the program found it, to see when it first takes over the whole screen.
void NoteStartingScreen();
// Shows the machine if a frame is due. Returns true when it must look again at the next frame: the
// picture changed within a frame already drawn, or the terminal has not taken the last one yet.
bool Refresh(int64_t now_us);

// ---- TerminalKeys.cpp: what comes in from the terminal.

// No keys decoded or waiting; the answer scanner anew.
void ResetKeys();
void ResetAnswerScanner();
// Bytes read from the terminal: answers to the queries into `answers`, the rest decoded into keys.
// starting: the start-up still waits for the answers.
void FeedInput(const uint8_t* bytes, std::size_t count, bool starting, int64_t now_us);
// The start-up's wait is over: what the scanner held for an answer goes to the keys.
void FinishAnswers(int64_t now_us);
// Reads what the terminal sent and puts the keys into the BIOS buffer as it has room.
void TakeKeys(int64_t now_us);
// When a lone Esc or a cut sequence must be decided, NoDeadline if none waits.
int64_t KeyDeadline();

// ---- TerminalSession.cpp: the start, the stop, the signals.

void Start();
void Stop();
bool EndAsked();
// Acts on the signals that came since the last look: a suspend, a continue, a resize.
void TakeSignals();

}  // namespace terminal_backend
