// The output to the terminal and the frame loop: the lines until the program takes over the screen,
// then each frame of the machine drawn as cells through the writer, or as the VGA's picture.
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/Clock.h"
#include "platform/VgaReader.h"
#include "platform/Video.h"
#include "platform/terminal/ScreenWriter.h"
#include "platform/terminal/TerminalGraphics.h"
#include "platform/terminal/TerminalState.h"

namespace terminal_backend {

namespace {

// How long an end or a suspend waits for a terminal that takes no output before giving up on it.
constexpr int64_t FlushPatienceUs = 2'000'000;

KittyPicture kitty_picture;
SixelPicture sixel_picture;

// The machine as the program found it, to see when it first takes over the whole screen.
uint8_t start_rgb[16][3];
uint32_t start_address = 0;
TextCursor start_cursor;
uint8_t lines_snapshot[ScreenRows * RowBytes];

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
           a.cursor_visible == b.cursor_visible && a.cursor_row == b.cursor_row && a.cursor_column == b.cursor_column &&
           a.code_page == b.code_page;
}

}  // namespace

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

void TakeScreen() { TakeSnapshot(screen, ScreenRows); }

bool Pictures() { return capabilities.graphics != GraphicsProtocol::Cells; }

void ShowPicture(uint64_t index)
{
    TakeScreen();
    int cell_width = 0, cell_height = 0;
    ReadCellSize(cell_width, cell_height);
    const PictureBox box = FitPicture(PictureShapeOf(screen.vga), cell_width, cell_height);
    // The cells from all of the text memory: kitty's image holds the page around the rows shown.
    const TextCells cells = AllTextMemory();
    kitty_picture.TakeEdits(capabilities.graphics_edits);
    if (capabilities.graphics == GraphicsProtocol::Kitty)
        kitty_picture.Render(cells, screen.vga, index, box, capabilities.graphics_through_tmux, output);
    else
        sixel_picture.Render(cells, screen.vga, index, box, capabilities.graphics_through_tmux, output);
    ComposeFrame(screen, CharacterBlinkVisible(index), frame_now);
    picture_animated = frame_now.blinking || frame_now.cursor_visible;
}

void EnterScreen()
{
    phase = Phase::Screen;
    ReadTerminalSize();
    output.append(static_cast<std::size_t>(terminal_rows), '\n');
    output += "\x1b[?7l";
    ClearForRedraw();
}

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
    // A fade's colours go out on a coarse grid until they have stayed a few frames: the writer is
    // asked again while that lasts, also with the picture unchanged.
    if (frame_drawn_valid && SameFrame(frame_now, frame_drawn) && !writer->Settling()) return false;
    writer->Render(frame_now, output, index);
    frame_drawn = frame_now;
    frame_drawn_valid = true;
    last_frame_drawn = index;
    WriteSome();
    return OutputPending() || writer->Settling();
}

void NoteStartingScreen()
{
    TextColours(Vga, start_rgb);
    start_address = StartCell(Vga);
    start_cursor = CursorOf(Vga);
    std::memcpy(lines_snapshot, TextMemory, sizeof lines_snapshot);
    console_written = false;
}

}  // namespace terminal_backend
