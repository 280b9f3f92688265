// The terminal back-end's operations: the back-end table, the program's sleeps and waits (each first
// takes the signals and keys and shows a frame that is due), the bell, the console lines before the
// screen is taken over, and the title. The rooms they use are named in TerminalState.h.
#include "platform/terminal/Terminal.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/CommandLine.h"
#include "platform/Keyboard.h"
#include "platform/terminal/KeyDecoder.h"
#include "platform/terminal/TerminalCapabilities.h"
#include "platform/terminal/TerminalGraphics.h"
#include "platform/terminal/TerminalState.h"
#include "platform/terminal/Terminfo.h"

namespace terminal_backend {
namespace {

// Signals, keys and the picture: what every entry from the program does first. Returns Refresh's answer.
bool Service(int64_t now_us)
{
    TakeSignals();
    TakeKeys(now_us);
    return Refresh(now_us);
}

timespec ToTimespec(int64_t us)
{
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(us / 1'000'000);
    ts.tv_nsec = static_cast<long>(us % 1'000'000) * 1000;
    return ts;
}

// When the picture must be looked at again without the program: the next frame when one is owed, the
// next blink change while something blinks.
int64_t NextShowUs(int64_t now_us, bool look_again)
{
    int64_t wake = NoDeadline;
    if (look_again) wake = FrameStartUs(FrameAt(now_us) + 1);
    if (phase == Phase::Screen && !too_small && frame_drawn_valid && frame_drawn.blinking)
        wake = std::min(wake, NextBlinkTurnUs(now_us, false));
    if (phase == Phase::Screen && !too_small && Pictures() && picture_animated)
        wake = std::min(wake, FrameStartUs(FrameAt(now_us) + 1));
    return wake;
}

void SleepUntil(int64_t deadline_us)
{
    for (;;) {
        const int64_t now = MonotonicUs();
        const bool look_again = Service(now);
        if (now >= deadline_us || EndAsked()) return;
        const timespec wake = ToTimespec(std::min(deadline_us, NextShowUs(now, look_again)));
        // Absolute deadlines: the program's timing does not drift with the work done around the sleep.
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr);
    }
}

void WaitInput()
{
    for (;;) {
        const int64_t now = MonotonicUs();
        const bool look_again = Service(now);
        if (BiosKeysWaiting() > 0 || EndAsked()) return;
        const int64_t wake = std::min(KeyDeadline(), NextShowUs(now, look_again));
        pollfd fds[3];
        nfds_t count = 0;
        if (!input_dead) fds[count++] = pollfd{InputFd, POLLIN, 0};
        if (wake_pipe[0] >= 0) fds[count++] = pollfd{wake_pipe[0], POLLIN, 0};
        if (OutputPending()) fds[count++] = pollfd{output_fd, POLLOUT, 0};
        if (wake == NoDeadline) {
            ppoll(fds, count, nullptr, nullptr);
        } else {
            const timespec timeout = ToTimespec(std::max<int64_t>(0, wake - now));
            ppoll(fds, count, &timeout, nullptr);
        }
    }
}

void PollInput() { Service(MonotonicUs()); }

void Tone(unsigned hertz)
{
    // The terminal's bell stands in for the PC speaker's beep.
    if (hertz != 0 && tone_hz == 0 && started) {
        output += '\a';
        WriteSome();
    }
    tone_hz = hertz;
}

bool line_drawing_on = false;

// A CP437 glyph in the terminal's character set, for the console's lines.
void AppendGlyph(std::string& out, uint8_t code)
{
    const GlyphBytes& glyph = capabilities.glyphs[code];
    if (glyph.line_drawing != line_drawing_on) {
        out += glyph.line_drawing ? capabilities.enable_line_drawing + capabilities.enter_line_drawing
                                  : capabilities.leave_line_drawing;
        line_drawing_on = glyph.line_drawing;
    }
    out.append(glyph.bytes, glyph.length);
}

void ConsoleText(const uint8_t* bytes, std::size_t count)
{
    if (!started) return;
    console_written = true;
    if (phase != Phase::Lines) return;
    // The driver's controls as the terminal's; every other byte as its glyph, so no byte acts as a
    // control code of the terminal. The bell sounds through the tone.
    for (std::size_t i = 0; i < count; ++i) {
        switch (bytes[i]) {
        case 7: break;
        case 8: output += '\b'; break;
        case 10: output += '\n'; break;
        case 13: output += '\r'; break;
        default: AppendGlyph(output, bytes[i]); break;
        }
    }
    if (line_drawing_on) output += capabilities.leave_line_drawing;
    line_drawing_on = false;
    FlushOutput();
}

// The terminal's title: the caption after the program's name, printable ASCII only.
void Caption(const char* text)
{
    if (output_dead) return;
    output += "\x1b]2;Kelvane";
    if (*text != '\0') output += ": ";
    for (const char* c = text; *c != '\0'; ++c)
        if (*c >= 0x20 && *c < 0x7F) output += *c;
    output += "\x07";
    FlushOutput();
}

const Backend TerminalTable = {
    "terminal", Start, Stop, MonotonicUs, SleepUntil, WaitInput, PollInput, Tone, ConsoleText, Caption, ScreenRows,
};

}  // namespace
}  // namespace terminal_backend

const Backend* TerminalBackend() { return &terminal_backend::TerminalTable; }

bool TerminalUsable(std::string& why)
{
    const bool input = isatty(STDIN_FILENO) == 1;
    const bool output_ok = isatty(STDOUT_FILENO) == 1;
    if (input && output_ok) {
        const char* term = std::getenv("TERM");
        std::string codeset;
        return TerminalDescriptionUsable(term, ReadTerminfo(term), why) &&
               ChooseCodeset(std::getenv("KELVANE_CHARSET"), LocaleCodeset(), codeset, why) &&
               GraphicsRequestValid(std::getenv("KELVANE_GRAPHICS"), why);
    }
    why = ProgramName();
    if (!input && !output_ok)
        why += ": standard input and output are not a terminal";
    else if (!input)
        why += ": standard input is not a terminal";
    else
        why += ": standard output is not a terminal";
    return false;
}
