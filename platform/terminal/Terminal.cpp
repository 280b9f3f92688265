#include "platform/terminal/Terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/CommandLine.h"
#include "platform/Cp437.h"
#include "platform/Keyboard.h"
#include "platform/Signals.h"
#include "platform/VgaReader.h"
#include "platform/Video.h"
#include "platform/terminal/KeyDecoder.h"
#include "platform/terminal/ScreenWriter.h"
#include "platform/terminal/TerminalCapabilities.h"
#include "platform/terminal/TerminalGraphics.h"
#include "platform/terminal/TerminalQuery.h"
#include "platform/terminal/Terminfo.h"

namespace {

// A paste larger than this is cut.
constexpr std::size_t MostKeysBehind = 4096;
// How long an end or a suspend waits for a terminal that takes no output before giving up on it.
constexpr int64_t FlushPatienceUs = 2'000'000;
// How long the start-up waits for a terminal that does not answer its queries. One that answers does
// so in well under this, locally or over a network nearby; a later answer is still taken out of the keys.
constexpr int64_t QueryPatienceUs = 300'000;

// Lines: console output passes through as ordinary terminal lines. Screen: the terminal shows the
// text memory, from the moment the program first changes the whole screen.
enum class Phase { Lines, Screen };

bool started = false;
constexpr int InputFd = STDIN_FILENO;
int output_fd = -1;
bool have_termios = false;
termios saved_termios{};
termios raw_termios{};
int wake_pipe[2] = {-1, -1};
SignalSetup signals;

volatile std::sig_atomic_t resize_signalled = 0;
volatile std::sig_atomic_t stop_signalled = 0;
volatile std::sig_atomic_t continue_signalled = 0;
volatile std::sig_atomic_t end_signals = 0;
// What the terminal needs to be usable again, for a second Ctrl+C while the program does not wait.
char emergency_restore[64];
std::size_t emergency_restore_length = 0;

Phase phase = Phase::Lines;
std::optional<ScreenWriter> writer;
TerminalCapabilities capabilities;
AnswerScanner answer_scanner;
QueryAnswers answers;
KeyDecoder decoder;
std::vector<BiosKey> decoded;
std::deque<BiosKey> keys_behind;  // decoded keys for which the BIOS buffer had no room yet
std::string output;               // bytes the terminal has not taken yet
std::size_t output_sent = 0;
bool output_dead = false;  // the terminal hung up; nobody sees the screen any more
bool input_dead = false;
bool ending = false;  // this back-end asked the program to end
int64_t last_frame_drawn = -1;
bool redraw = false;  // clear the terminal and draw the screen whole at the next chance
bool too_small = false;
int terminal_columns = ScreenColumns, terminal_rows = ScreenRows;
// The machine's screen as this back-end last read it: every picture and frame is made from it.
ScreenSnapshot screen;
DisplayFrame frame_now;
DisplayFrame frame_drawn;
bool frame_drawn_valid = false;
unsigned tone_hz = 0;

// The machine as the program found it, to see when it first takes over the whole screen.
uint8_t start_rgb[16][3];
uint32_t start_address = 0;
TextCursor start_cursor;
uint8_t lines_snapshot[ScreenRows * RowBytes];
bool console_written = false;

// ---- Output: never blocks the program. A terminal that cannot keep up makes frames drop, not time.

bool OutputPending() { return output_sent < output.size(); }

void WriteSome()
{
    while (OutputPending() && !output_dead) {
        const ssize_t n = write(output_fd, output.data() + output_sent, output.size() - output_sent);
        if (n > 0) {
            output_sent += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        } else {
            output_dead = true;
        }
    }
    output.clear();
    output_sent = 0;
}

void FlushOutput()
{
    const int64_t give_up = MonotonicUs() + FlushPatienceUs;
    WriteSome();
    while (OutputPending()) {
        const int64_t left = give_up - MonotonicUs();
        if (left <= 0) {
            output.clear();
            output_sent = 0;
            return;
        }
        pollfd p{output_fd, POLLOUT, 0};
        poll(&p, 1, static_cast<int>(left / 1000) + 1);
        WriteSome();
    }
}

void ReadTerminalSize()
{
    winsize size{};
    if (ioctl(output_fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        terminal_columns = size.ws_col;
        terminal_rows = size.ws_row;
    } else {
        terminal_columns = ScreenColumns;
        terminal_rows = ScreenRows;
    }
}

// Reads the machine's screen into `screen`, with the whole rows the terminal shows.
void TakeScreen() { TakeSnapshot(screen, ScreenRows); }

// ---- Pictures: the VGA's own, where the terminal takes kitty graphics or sixel

KittyPicture kitty_picture;
SixelPicture sixel_picture;
bool picture_animated = false;  // the picture shown blinks or has the VGA's cursor in it

bool Pictures() { return capabilities.graphics != GraphicsProtocol::Cells; }

// The terminal's cell in dots, as the terminal tells the window size; 0 where it does not.
void ReadCellSize(int& cell_width, int& cell_height)
{
    winsize size{};
    cell_width = cell_height = 0;
    if (ioctl(output_fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        cell_width = size.ws_xpixel / size.ws_col;
        cell_height = size.ws_ypixel / size.ws_row;
    }
}

// The terminal was cleared: nothing of ours is shown, and kitty's images go with the cells.
void ClearPictures(std::string& out)
{
    if (!Pictures()) return;
    out += "\x1b[?25l";
    // Sixel display mode: an image starts at the top left and never scrolls the screen, also when it
    // reaches the last row of a terminal just 25 rows high.
    if (capabilities.graphics == GraphicsProtocol::Sixel) out += "\x1b[?80h";
    if (capabilities.graphics == GraphicsProtocol::Kitty)
        AppendCommand(out, "\x1b_Ga=d,d=A,q=2\x1b\\", capabilities.graphics_through_tmux);
    kitty_picture.Invalidate();
    sixel_picture.Invalidate();
}

// The machine's picture in frame `index`, sent as far as the terminal does not show it yet.
void ShowPicture(uint64_t index)
{
    TakeScreen();
    int cell_width = 0, cell_height = 0;
    ReadCellSize(cell_width, cell_height);
    const PictureBox box = FitPicture(PictureShapeOf(screen.vga), cell_width, cell_height);
    // The cells from all of the text memory: kitty's image holds the page around the rows shown.
    const TextCells cells = AllTextMemory();
    if (capabilities.graphics == GraphicsProtocol::Kitty)
        kitty_picture.Render(cells, screen.vga, index, box, capabilities.graphics_through_tmux, output);
    else
        sixel_picture.Render(cells, screen.vga, index, box, capabilities.graphics_through_tmux, output);
    ComposeFrame(screen, CharacterBlinkVisible(index), frame_now);
    picture_animated = frame_now.blinking || frame_now.cursor_visible;
}

// ---- The screen

// Clears the terminal and has the next frame drawn whole, or, when the terminal is too small for the
// PC's screen, says so in one line until it is large enough.
void ClearForRedraw()
{
    ReadTerminalSize();
    output += "\x1b[0m\x1b[H\x1b[2J";
    too_small = terminal_columns < ScreenColumns || terminal_rows < ScreenRows;
    if (too_small) {
        char line[128];
        std::snprintf(line, sizeof line, "The terminal is too small: %d x %d is needed, it has %d x %d.", ScreenColumns,
                      ScreenRows, terminal_columns, terminal_rows);
        output.append(line, std::min<std::size_t>(std::strlen(line), static_cast<std::size_t>(terminal_columns)));
    }
    writer->Invalidate();
    ClearPictures(output);
    frame_drawn_valid = false;
    last_frame_drawn = -1;
}

// From the lines to the screen: what was on the terminal scrolls up out of sight (into the scrollback,
// where the terminal keeps one), so the PC's screen stands at the top left.
void EnterScreen()
{
    phase = Phase::Screen;
    ReadTerminalSize();
    output.append(static_cast<std::size_t>(terminal_rows), '\n');
    output += "\x1b[?7l";
    ClearForRedraw();
}

bool TakeoverDue()
{
    uint8_t rgb[16][3];
    TextColours(Vga, rgb);
    if (std::memcmp(rgb, start_rgb, sizeof rgb) != 0) return true;
    const TextCursor cursor = CursorOf(Vga);
    if (StartCell(Vga) != start_address || cursor.shown != start_cursor.shown ||
        cursor.first_line != start_cursor.first_line || cursor.last_line != start_cursor.last_line)
        return true;
    // Console output changes the text memory too; any other change is the program drawing. The bell's
    // tone runs inside a console write, so the write is only over once the tone is off again.
    if (console_written) {
        std::memcpy(lines_snapshot, TextMemory, sizeof lines_snapshot);
        if (tone_hz == 0) console_written = false;
        return false;
    }
    return std::memcmp(lines_snapshot, TextMemory, sizeof lines_snapshot) != 0;
}

bool SameFrame(const DisplayFrame& a, const DisplayFrame& b)
{
    return std::memcmp(a.cells, b.cells, sizeof a.cells) == 0 && std::memcmp(a.rgb, b.rgb, sizeof a.rgb) == 0 &&
           a.cursor_visible == b.cursor_visible && a.cursor_row == b.cursor_row && a.cursor_column == b.cursor_column;
}

// Shows the machine if a frame is due. Returns true when it must look again at the next frame: the
// picture changed within a frame already drawn, or the terminal has not taken the last one yet.
bool Refresh(int64_t now_us)
{
    if (output_dead) return false;
    if (phase == Phase::Lines) {
        if (!TakeoverDue()) return false;
        EnterScreen();
    }
    if (redraw) {
        redraw = false;
        ClearForRedraw();
    }
    WriteSome();
    if (too_small) return OutputPending();
    if (OutputPending()) return true;
    const int64_t index = static_cast<int64_t>(FrameAt(now_us));
    if (index <= last_frame_drawn) return true;
    if (Pictures()) {
        ShowPicture(static_cast<uint64_t>(index));
        last_frame_drawn = index;
        WriteSome();
        return OutputPending();
    }
    TakeScreen();
    ComposeFrame(screen, CharacterBlinkVisible(FrameAt(now_us)), frame_now);
    if (frame_drawn_valid && SameFrame(frame_now, frame_drawn)) return false;
    writer->Render(frame_now, output);
    frame_drawn = frame_now;
    frame_drawn_valid = true;
    last_frame_drawn = index;
    WriteSome();
    return OutputPending();
}

bool EndAsked() { return ending || end_signals > 0; }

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

// ---- Keys

void TakeKeys(int64_t now_us)
{
    uint8_t bytes[4096];
    while (!input_dead) {
        pollfd p{InputFd, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) break;
        if ((p.revents & POLLIN) != 0) {
            const ssize_t n = read(InputFd, bytes, sizeof bytes);
            if (n > 0) {
                // An answer to a start-up query that came too late is not a key.
                std::string keys;
                answer_scanner.Feed(bytes, static_cast<std::size_t>(n), false, answers, keys);
                decoder.Feed(reinterpret_cast<const uint8_t*>(keys.data()), keys.size(), now_us, decoded);
                continue;
            }
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) break;
        }
        // The terminal is gone: end as on a hang-up.
        input_dead = true;
        ending = true;
        RequestEnd(128 + SIGHUP);
    }
    decoder.Expire(now_us, decoded);
    // While the terminal is too small for the screen nobody sees what a key would act on, and some act
    // at once on a file (d deletes, e strips): keys typed then are dropped.
    if (phase == Phase::Screen && too_small) {
        decoded.clear();
        keys_behind.clear();
    }
    // Keys come into the buffer as it has room. A read holds more than 15 keys only when they were
    // pasted or sent by a program, never typed, so the rest follow as the program reads, as typing would.
    for (const BiosKey& key : decoded)
        if (keys_behind.size() < MostKeysBehind) keys_behind.push_back(key);
    decoded.clear();
    while (!keys_behind.empty() && BiosKeysWaiting() < KeyBufferSize) {
        BiosPushKey(keys_behind.front());
        keys_behind.pop_front();
    }
}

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
        std::string keys;
        answer_scanner.Feed(bytes, static_cast<std::size_t>(n), true, answers, keys);
        decoder.Feed(reinterpret_cast<const uint8_t*>(keys.data()), keys.size(), MonotonicUs(), decoded);
    }
    std::string keys;
    answer_scanner.Finish(keys);
    decoder.Feed(reinterpret_cast<const uint8_t*>(keys.data()), keys.size(), MonotonicUs(), decoded);
}

// terminfo, the environment, the locale and the terminal's own answers, into capabilities.
void LearnTerminal()
{
    const char* term = std::getenv("TERM");
    const TerminfoFacts facts = ReadTerminfo(term);
    capabilities = TerminalCapabilities{};
    answer_scanner = AnswerScanner{};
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
    if (!console && answers.AllPalette()) {
        capabilities.palette_answered = true;
        std::memcpy(capabilities.user_palette, answers.rgb, sizeof answers.rgb);
        capabilities.colour_mode = ColourMode::PaletteSet;
    }
}

// ---- The back-end's operations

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
    decoder.Reset();
    decoded.clear();
    keys_behind.clear();
    output.clear();
    output_sent = 0;
    output_dead = input_dead = ending = false;
    redraw = too_small = false;
    frame_drawn_valid = false;
    last_frame_drawn = -1;
    tone_hz = 0;
    TextColours(Vga, start_rgb);
    start_address = StartCell(Vga);
    start_cursor = CursorOf(Vga);
    std::memcpy(lines_snapshot, TextMemory, sizeof lines_snapshot);
    console_written = false;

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
        const int64_t wake = std::min(decoder.Deadline(), NextShowUs(now, look_again));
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

const Backend* TerminalBackend() { return &TerminalTable; }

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
