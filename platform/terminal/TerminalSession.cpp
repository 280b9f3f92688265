// The terminal back-end's start and stop: the terminal's modes set and given back on every way out, the
// signals taken and their handler, and what is learnt of the terminal at the start.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/Clock.h"
#include "platform/Signals.h"
#include "platform/VgaReader.h"
#include "platform/terminal/ScreenWriter.h"
#include "platform/terminal/TerminalCapabilities.h"
#include "platform/terminal/TerminalGraphics.h"
#include "platform/terminal/TerminalQuery.h"
#include "platform/terminal/TerminalState.h"
#include "platform/terminal/Terminfo.h"

namespace terminal_backend {

namespace {

// How long the start-up waits for a terminal that does not answer its queries. One that answers does
// so in well under this, locally or over a network nearby; a later answer is still taken out of the keys.
constexpr int64_t QueryPatienceUs = 300'000;

termios saved_termios{};
termios raw_termios{};
SignalSetup signals;

volatile std::sig_atomic_t resize_signalled = 0;
volatile std::sig_atomic_t stop_signalled = 0;
volatile std::sig_atomic_t continue_signalled = 0;
// What the terminal needs to be usable again, for a second Ctrl+C while the program does not wait.
char emergency_restore[64];
std::size_t emergency_restore_length = 0;

// The shell's next line below the picture (or at the bottom of a terminal too small for it).
void AppendLineBelowPicture(std::string& out)
{
    AppendCursorMove(out, std::min(ScreenRows, terminal_rows) - 1, 0);
    out += "\r\n";
}

// The cursor where the BIOS cursor is, so what comes next (a run-time error line, the shell's
// prompt) appears there as it would on DOS.
void ParkCursor(std::string& out)
{
    if (too_small) {
        out += "\r\n";
        return;
    }
    // Ended from outside (Ctrl+C, a kill, a hang-up) wherever the program's cursor was, on the title as
    // in the browser: the shell's prompt starts a line of its own below the picture, not over it.
    if (EndAsked()) {
        AppendLineBelowPicture(out);
        return;
    }
    // Where the BIOS cursor is, shown or not, among the rows drawn.
    const int64_t offset =
        static_cast<int64_t>(CursorOf(screen.vga).cell) - static_cast<int64_t>(WholeRowsStartCell(screen.vga));
    if (offset >= 0 && offset < ScreenRows * ScreenColumns) {
        AppendCursorMove(out, static_cast<int>(offset / ScreenColumns), static_cast<int>(offset % ScreenColumns));
    } else {
        AppendCursorMove(out, ScreenRows - 1, 0);
    }
}

// Everything the back-end changed in the terminal's modes, undone; the picture stays. palette_set: the
// terminal's palette was set to the DAC's colours, and goes back to the user's.
std::string LeaveSequence(bool palette_set)
{
    std::string out = "\x1b[?2026l\x1b[0m" + capabilities.leave_line_drawing + "\x1b[?7h\x1b[?25h";
    if (palette_set) out += PaletteRestore(capabilities.colour_mode);
    if (capabilities.graphics == GraphicsProtocol::Sixel) out += "\x1b[?80l";
    return out;
}

std::string LeaveSequence() { return LeaveSequence(writer->PaletteChanged()); }

// ---- Signals: the handler only takes note; the program's next wait acts on it.

void OnSignal(int signal_number)
{
    const int saved_errno = errno;
    switch (signal_number) {
    case SIGWINCH: resize_signalled = 1; break;
    case SIGTSTP: stop_signalled = 1; break;
    case SIGCONT: continue_signalled = 1; break;
    default:
        end_signals = end_signals + 1;
        if (end_signals > 1) {
            // The program did not come to a wait since the first request: give the terminal back now.
            if (output_fd >= 0) (void)!write(output_fd, emergency_restore, emergency_restore_length);
            if (have_termios) tcsetattr(InputFd, TCSANOW, &saved_termios);
            _exit(128 + signal_number);
        }
        RequestEnd(128 + signal_number);
        break;
    }
    if (wake_pipe[1] >= 0) (void)!write(wake_pipe[1], "", 1);
    errno = saved_errno;
}

// Ctrl+Z: the terminal as the shell wants it while the program is stopped, and the picture back after.
void Suspend()
{
    if (phase == Phase::Screen && !output_dead) {
        FlushOutput();
        output += LeaveSequence();
        AppendLineBelowPicture(output);
        FlushOutput();
    }
    if (have_termios) tcsetattr(InputFd, TCSADRAIN, &saved_termios);

    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(SIGTSTP, &default_action, nullptr);
    raise(SIGTSTP);
    // Continued.
    signals.Take(SIGTSTP, OnSignal, true);
    if (have_termios) tcsetattr(InputFd, TCSANOW, &raw_termios);
    continue_signalled = 0;
    if (phase == Phase::Screen) EnterScreen();
}

}  // namespace

void TakeSignals()
{
    char drain[64];
    while (read(wake_pipe[0], drain, sizeof drain) > 0) {}
    if (stop_signalled) {
        stop_signalled = 0;
        Suspend();
    }
    if (continue_signalled) {
        // Continued after a stop that was not ours: the shell may have reset the modes meanwhile.
        continue_signalled = 0;
        if (have_termios) tcsetattr(InputFd, TCSANOW, &raw_termios);
        if (phase == Phase::Screen) redraw = true;
    }
    if (resize_signalled) {
        resize_signalled = 0;
        if (phase == Phase::Screen) redraw = true;
    }
}

namespace {

// ---- Knowing the terminal

// Puts the start-up queries and waits for their answers, until the device attributes (answered last)
// are in or the patience is over. Keys typed meanwhile go to the decoder as they came.
void AskTerminal(bool palette, bool graphics)
{
    answers = QueryAnswers{};
    if (graphics) output += GraphicsQuery();
    output += StartupQueries(palette);
    FlushOutput();
    const int64_t give_up = MonotonicUs() + QueryPatienceUs;
    uint8_t bytes[1024];
    while (!answers.device_attributes && !output_dead) {
        const int64_t left = give_up - MonotonicUs();
        if (left <= 0) break;
        pollfd p{InputFd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left / 1000) + 1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || (p.revents & POLLIN) == 0) break;
        const ssize_t n = read(InputFd, bytes, sizeof bytes);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        FeedInput(bytes, static_cast<std::size_t>(n), true, MonotonicUs());
    }
    FinishAnswers(MonotonicUs());
}

// terminfo, the environment, the locale and the terminal's own answers, into capabilities.
void LearnTerminal()
{
    const char* term = std::getenv("TERM");
    const TerminfoFacts facts = ReadTerminfo(term);
    capabilities = TerminalCapabilities{};
    ResetAnswerScanner();
    capabilities.colour_mode = ChooseColourMode(term, std::getenv("COLORTERM"), facts);
    capabilities.scroll = ChooseScrollMethod(facts);
    std::string codeset, why;
    if (!ChooseCodeset(std::getenv("KELVANE_CHARSET"), LocaleCodeset(), codeset, why)) codeset = LocaleCodeset();
    BuildGlyphs(codeset, facts, capabilities);

    // The console has a palette sequence of its own and reads another OSC as text.
    const bool console = capabilities.colour_mode == ColourMode::LinuxConsole;
    const GraphicsEnvironment graphics = GraphicsEnvironmentOf(
        std::getenv("KELVANE_GRAPHICS"), term, std::getenv("TMUX"), std::getenv("STY"), std::getenv("SSH_CONNECTION"));
    const bool ask_graphics = !console && graphics.request == nullptr && !graphics.multiplexer;
    if (have_termios) AskTerminal(!console && capabilities.colour_mode != ColourMode::Monochrome, ask_graphics);
    capabilities.answers_queries = answers.device_attributes;
    std::string refused;
    if (GraphicsRequestValid(graphics.request, refused))
        capabilities.graphics = ChooseGraphics(graphics, answers.kitty_graphics, answers.attributes);
    capabilities.graphics_through_tmux = graphics.tmux;
    capabilities.graphics_edits = answers.kitty_edits;
    if (!console && answers.AllPalette()) {
        capabilities.palette_answered = true;
        std::memcpy(capabilities.user_palette, answers.rgb, sizeof answers.rgb);
        capabilities.colour_mode = ColourMode::PaletteSet;
    }
}

}  // namespace

// ---- Start and stop

void Start()
{
    if (started) return;
    have_termios = tcgetattr(InputFd, &saved_termios) == 0;
    if (have_termios) {
        raw_termios = saved_termios;
        // Keys as bytes, no echo, no output processing; Ctrl+C, Ctrl+\ and Ctrl+Z still signal.
        raw_termios.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
        raw_termios.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        raw_termios.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
        raw_termios.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
        raw_termios.c_cflag |= CS8;
        raw_termios.c_cc[VMIN] = 1;
        raw_termios.c_cc[VTIME] = 0;
        // Keys typed before the start stay: they wait in the buffer as on the PC.
        tcsetattr(InputFd, TCSANOW, &raw_termios);
    }

    // An output of its own that never blocks, so a slow terminal cannot hold the program up.
    output_fd = -1;
    if (const char* name = ttyname(STDOUT_FILENO)) output_fd = open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (output_fd < 0) output_fd = dup(STDOUT_FILENO);
    if (pipe(wake_pipe) == 0) {
        for (int fd : wake_pipe) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        for (int fd : wake_pipe) fcntl(fd, F_SETFD, FD_CLOEXEC);
    }

    phase = Phase::Lines;
    ResetKeys();
    output.clear();
    output_sent = 0;
    output_dead = input_dead = ending = false;
    redraw = too_small = false;
    frame_drawn_valid = false;
    last_frame_drawn = -1;
    tone_hz = 0;
    NoteStartingScreen();

    LearnTerminal();
    writer.emplace(capabilities);
    const std::string restore = LeaveSequence(true) + "\r\n";
    emergency_restore_length = std::min(restore.size(), sizeof emergency_restore);
    std::memcpy(emergency_restore, restore.data(), emergency_restore_length);

    resize_signalled = 0;
    stop_signalled = 0;
    continue_signalled = 0;
    end_signals = 0;
    signals.TakeEndSignals(OnSignal);
    signals.Take(SIGTSTP, OnSignal, true);
    // Resizes and continues are the terminal's own news, whatever the shell did with them.
    signals.Take(SIGCONT, OnSignal, false);
    signals.Take(SIGWINCH, OnSignal, false);
    started = true;
}

void Stop()
{
    if (!started) return;
    started = false;
    if (phase == Phase::Screen && !output_dead) {
        FlushOutput();
        // The last picture whole, whatever frame it falls in; blinking text in its lit phase.
        if (!too_small && Pictures()) {
            ShowPicture(0);
        } else if (!too_small) {
            TakeScreen();
            ComposeFrame(screen, true, frame_now);
            writer->Render(frame_now, output);
        }
        ParkCursor(output);
    }
    output += LeaveSequence();
    FlushOutput();
    if (have_termios) tcsetattr(InputFd, TCSADRAIN, &saved_termios);
    signals.Restore();
    for (int& fd : wake_pipe) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    if (output_fd >= 0) close(output_fd);
    output_fd = -1;
    phase = Phase::Lines;
}

bool EndAsked() { return ending || end_signals > 0; }

}  // namespace terminal_backend
