#include "platform/terminal/ScreenWriter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/CodePages.h"
#include "platform/VgaReader.h"

namespace {

constexpr char32_t FullBlock = 0x2588;

// xterm's colours 16-231 (a 6 x 6 x 6 cube) and 232-255 (24 greys); 0-15 are left out because every
// terminal's theme changes them.
constexpr int CubeLevels[6] = {0, 95, 135, 175, 215, 255};

int Distance(int r, int g, int b, int r2, int g2, int b2)
{
    return (r - r2) * (r - r2) + (g - g2) * (g - g2) + (b - b2) * (b - b2);
}

uint8_t Nearest256(const uint8_t rgb[3])
{
    int cube[3];
    for (int i = 0; i < 3; ++i) {
        int best = 0;
        for (int k = 1; k < 6; ++k)
            if (std::abs(CubeLevels[k] - rgb[i]) < std::abs(CubeLevels[best] - rgb[i])) best = k;
        cube[i] = best;
    }
    const int cube_distance =
        Distance(rgb[0], rgb[1], rgb[2], CubeLevels[cube[0]], CubeLevels[cube[1]], CubeLevels[cube[2]]);
    const int average = (rgb[0] + rgb[1] + rgb[2]) / 3;
    int grey = (average - 3) / 10;
    if (grey < 0) grey = 0;
    if (grey > 23) grey = 23;
    const int level = 8 + 10 * grey;
    const int grey_distance = Distance(rgb[0], rgb[1], rgb[2], level, level, level);
    if (grey_distance < cube_distance) return static_cast<uint8_t>(232 + grey);
    return static_cast<uint8_t>(16 + 36 * cube[0] + 6 * cube[1] + cube[2]);
}

void AppendNumber(std::string& out, unsigned value)
{
    char digits[12];
    const int n = std::snprintf(digits, sizeof digits, "%u", value);
    out.append(digits, static_cast<std::size_t>(n));
}

// The usual 16 colours, the VGA's own, by ANSI number: what a terminal whose palette stays shows.
constexpr uint8_t UsualColours[16][3] = {
    {0, 0, 0},     {170, 0, 0},     {0, 170, 0},    {170, 85, 0},    {0, 0, 170},   {170, 0, 170},
    {0, 170, 170}, {170, 170, 170}, {85, 85, 85},   {255, 85, 85},   {85, 255, 85}, {255, 255, 85},
    {85, 85, 255}, {255, 85, 255},  {85, 255, 255}, {255, 255, 255},
};

uint8_t NearestUsual(const uint8_t rgb[3], int count)
{
    int best = 0;
    for (int i = 1; i < count; ++i)
        if (Distance(rgb[0], rgb[1], rgb[2], UsualColours[i][0], UsualColours[i][1], UsualColours[i][2]) <
            Distance(rgb[0], rgb[1], rgb[2], UsualColours[best][0], UsualColours[best][1], UsualColours[best][2]))
            best = i;
    return static_cast<uint8_t>(best);
}

TerminalCapabilities Utf8Capabilities(ColourMode mode)
{
    TerminalCapabilities caps;
    caps.colour_mode = mode;
    BuildGlyphs("UTF-8", TerminfoFacts{}, caps);
    return caps;
}

}  // namespace

void AppendCursorMove(std::string& out, int row, int column)
{
    out += "\x1b[";
    AppendNumber(out, static_cast<unsigned>(row + 1));
    out += ';';
    AppendNumber(out, static_cast<unsigned>(column + 1));
    out += 'H';
}

void ComposeFrame(const ScreenSnapshot& screen, bool blink_lit, DisplayFrame& frame)
{
    const VgaState& vga = screen.vga;
    const TextCells memory = screen.Cells();
    const uint32_t start = WholeRowsStartCell(vga);
    // A canvas wider than the screen pans by whole cells here: the start address picks the column.
    const int row_cells = RowCells(vga);
    frame.blinking = false;
    for (int row = 0; row < ScreenRows; ++row) {
        for (int column = 0; column < ScreenColumns; ++column) {
            // Past the end of the page there is nothing to show: blank, as the window shows it.
            uint8_t code = 0;
            uint8_t attribute = 0;
            memory.At(start + static_cast<uint32_t>(row * row_cells + column), code, attribute);
            const CellColours look = ColoursOf(vga, attribute);
            DisplayFrame::Cell& out = frame.cells[row][column];
            out.code = code;
            out.fg = look.fg;
            out.bg = look.bg;
            if (look.blinks) {
                frame.blinking = true;
                if (!blink_lit) out.fg = out.bg;
            }
        }
    }
    TextColours(vga, frame.rgb);
    frame.code_page = vga.font.code_page;

    const TextCursor cursor = CursorOf(vga);
    const int64_t offset = static_cast<int64_t>(cursor.cell) - static_cast<int64_t>(start);
    frame.cursor_visible = cursor.shown && row_cells > 0 && offset >= 0 && offset < ScreenRows * row_cells &&
                           offset % row_cells < ScreenColumns;
    frame.cursor_row = frame.cursor_visible ? static_cast<int>(offset / row_cells) : 0;
    frame.cursor_column = frame.cursor_visible ? static_cast<int>(offset % row_cells) : 0;
}

std::string PaletteRestore(ColourMode mode)
{
    switch (mode) {
    case ColourMode::PaletteSet: return "\x1b]104\x1b\\";
    case ColourMode::LinuxConsole: return "\x1b]R";
    default: return {};
    }
}

ScreenWriter::ScreenWriter(ColourMode mode) : caps_(Utf8Capabilities(mode)) {}

ScreenWriter::ScreenWriter(const TerminalCapabilities& capabilities) : caps_(capabilities) {}

void ScreenWriter::Invalidate()
{
    for (auto& row : shown_)
        for (Shown& cell : row) cell = Shown{};
    palette_known_ = false;
    line_drawing_enabled_ = false;
    pen_fg_ = pen_bg_ = Unknown;
    cursor_shown_ = true;
    cursor_row_ = cursor_column_ = -1;
}

uint32_t ScreenWriter::TerminalColour(const DisplayFrame& frame, uint8_t colour) const
{
    const uint8_t* rgb = frame.rgb[colour & 0x0F];
    switch (caps_.colour_mode) {
    case ColourMode::Direct: return static_cast<uint32_t>(rgb[0]) << 16 | static_cast<uint32_t>(rgb[1]) << 8 | rgb[2];
    case ColourMode::Palette256: return Nearest256(rgb);
    case ColourMode::PaletteSet:
    case ColourMode::LinuxConsole: return AnsiColour(colour & 0x0F);
    case ColourMode::Fixed16:
    case ColourMode::Fixed8: return NearestUsual(rgb, 16);
    case ColourMode::Monochrome: return rgb[0] * 3 + rgb[1] * 6 + rgb[2] > 255 * 5 ? 1 : 0;
    }
    return 0;
}

void ScreenWriter::AppendColour(std::string& out, uint32_t colour, bool background) const
{
    switch (caps_.colour_mode) {
    case ColourMode::Direct:
        out += background ? "48;2;" : "38;2;";
        AppendNumber(out, colour >> 16);
        out += ';';
        AppendNumber(out, (colour >> 8) & 0xFF);
        out += ';';
        AppendNumber(out, colour & 0xFF);
        break;
    case ColourMode::Palette256:
        out += background ? "48;5;" : "38;5;";
        AppendNumber(out, colour);
        break;
    case ColourMode::PaletteSet:
    case ColourMode::Fixed16: AppendNumber(out, (background ? 40 : 30) + (colour >= 8 ? 60 : 0) + (colour & 7)); break;
    case ColourMode::LinuxConsole:
        // The console shows bold as the bright half of its palette for the foreground, and blink as
        // the bright half for the background: the VGA's own iCE reading of the attribute.
        if (background) {
            out += colour >= 8 ? "5;4" : "25;4";
            AppendNumber(out, colour & 7);
        } else {
            out += colour >= 8 ? "1;3" : "22;3";
            AppendNumber(out, colour & 7);
        }
        break;
    case ColourMode::Fixed8:
        // Eight colours: bold gives the bright foregrounds, a background is its dark half.
        if (background) {
            AppendNumber(out, 40 + (colour & 7));
        } else {
            out += colour >= 8 ? "1;3" : "22;3";
            AppendNumber(out, colour & 7);
        }
        break;
    case ColourMode::Monochrome:
        // The terminal's own two colours: a light background as reverse video.
        if (background) out += colour != 0 ? "7" : "27";
        break;
    }
}

void ScreenWriter::AppendPalette(const DisplayFrame& frame, std::string& out)
{
    const bool console = caps_.colour_mode == ColourMode::LinuxConsole;
    if (!console && caps_.colour_mode != ColourMode::PaletteSet) return;
    for (uint8_t colour = 0; colour < 16; ++colour) {
        const uint8_t slot = AnsiColour(colour);
        const uint8_t* rgb = frame.rgb[colour];
        if (palette_known_ && std::memcmp(palette_[slot], rgb, 3) == 0) continue;
        std::memcpy(palette_[slot], rgb, 3);
        char entry[32];
        if (console)
            std::snprintf(entry, sizeof entry, "\x1b]P%X%02X%02X%02X", slot, rgb[0], rgb[1], rgb[2]);
        else
            std::snprintf(entry, sizeof entry, "\x1b]4;%u;rgb:%02x/%02x/%02x\x1b\\", slot, rgb[0], rgb[1], rgb[2]);
        out += entry;
        palette_changed_ = true;
    }
    palette_known_ = true;
}

bool ScreenWriter::AppendScroll(const Shown (&want)[ScreenRows][ScreenColumns], std::string& out)
{
    if (caps_.scroll == ScrollMethod::None) return false;
    auto cell_matches = [](const Shown& w, const Shown& s) {
        // want holds Unknown for a colour the cell does not show.
        return w.glyph == s.glyph && (w.fg == Unknown || w.fg == s.fg) && (w.bg == Unknown || w.bg == s.bg);
    };
    auto row_matches = [&](int want_row, int shown_row) {
        for (int column = 0; column < ScreenColumns; ++column)
            if (!cell_matches(want[want_row][column], shown_[shown_row][column])) return false;
        return true;
    };
    bool same[ScreenRows];
    int top = -1, bottom = -1;
    for (int row = 0; row < ScreenRows; ++row) {
        same[row] = row_matches(row, row);
        if (!same[row]) {
            if (top < 0) top = row;
            bottom = row;
        }
    }
    if (top < 0 || bottom == top) return false;

    // The shift (rows up when positive) that leaves the fewest rows to send within [top, bottom].
    int best_shift = 0, best_gain = 0;
    for (int shift = -(bottom - top); shift <= bottom - top; ++shift) {
        if (shift == 0) continue;
        int gain = 0;
        for (int row = top; row <= bottom; ++row) {
            const int from = row + shift;
            const bool kept = from >= top && from <= bottom && row_matches(row, from);
            gain += (kept ? 1 : 0) - (same[row] ? 1 : 0);
        }
        if (gain > best_gain) {
            best_gain = gain;
            best_shift = shift;
        }
    }
    // One row sent again costs more than any scroll; a gain of one row is worth it.
    if (best_gain < 1) return false;

    const int count = best_shift > 0 ? best_shift : -best_shift;
    out += "\x1b[";
    AppendNumber(out, static_cast<unsigned>(top + 1));
    out += ';';
    AppendNumber(out, static_cast<unsigned>(bottom + 1));
    out += 'r';
    if (caps_.scroll == ScrollMethod::DeleteInsertLines) {
        AppendCursorMove(out, top, 0);
        out += "\x1b[";
        if (count > 1) AppendNumber(out, static_cast<unsigned>(count));
        out += best_shift > 0 ? 'M' : 'L';
    } else if (caps_.scroll == ScrollMethod::ScrollUpDown) {
        out += "\x1b[";
        if (count > 1) AppendNumber(out, static_cast<unsigned>(count));
        out += best_shift > 0 ? 'S' : 'T';
    } else {
        AppendCursorMove(out, best_shift > 0 ? bottom : top, 0);
        for (int i = 0; i < count; ++i) out += best_shift > 0 ? "\n" : "\x1bM";
    }
    // The whole screen as the region again; this also puts the cursor at the top left.
    out += "\x1b[r";

    if (best_shift > 0) {
        for (int row = top; row <= bottom; ++row)
            for (int column = 0; column < ScreenColumns; ++column)
                shown_[row][column] = row + best_shift <= bottom ? shown_[row + best_shift][column] : Shown{};
    } else {
        for (int row = bottom; row >= top; --row)
            for (int column = 0; column < ScreenColumns; ++column)
                shown_[row][column] = row + best_shift >= top ? shown_[row + best_shift][column] : Shown{};
    }
    return true;
}

uint8_t ScreenWriter::OnFadeGrid(uint8_t c)
{
    constexpr int Steps = FadeLevels - 1;
    const int level = (c * Steps + 127) / 255;
    return static_cast<uint8_t>((level * 255 + Steps / 2) / Steps);
}

void ScreenWriter::AppendMove(std::string& out, int pen_row, int pen_column, int row, int column)
{
    // Absolute: the column left out where it is the first.
    std::string best = "\x1b[";
    if (row > 0 || column > 0) AppendNumber(best, static_cast<unsigned>(row + 1));
    if (column > 0) {
        best += ';';
        AppendNumber(best, static_cast<unsigned>(column + 1));
    }
    best += 'H';
    auto csi = [](std::string& s, int count, char final) {
        s += "\x1b[";
        if (count > 1) AppendNumber(s, static_cast<unsigned>(count));
        s += final;
    };
    if (pen_row >= 0) {
        // Relative: down by line feeds (the output is not post-processed, so a line feed keeps the
        // column, and the scrolling region is the whole screen, so it never scrolls here) or CUD, up by
        // CUU; then along the row by CUF or CUB from a known column, or from the first after a CR.
        std::string vertical;
        const int down = row - pen_row;
        if (down > 0 && down <= 4)
            vertical.assign(static_cast<std::size_t>(down), '\n');
        else if (down > 0)
            csi(vertical, down, 'B');
        else if (down < 0)
            csi(vertical, -down, 'A');
        std::string horizontal = "\r";
        if (column > 0) csi(horizontal, column, 'C');
        if (pen_column >= 0 && column != pen_column) {
            std::string along;
            csi(along, column > pen_column ? column - pen_column : pen_column - column,
                column > pen_column ? 'C' : 'D');
            if (along.size() < horizontal.size()) horizontal = along;
        } else if (pen_column >= 0) {
            horizontal.clear();
        }
        if (vertical.size() + horizontal.size() < best.size()) best = vertical + horizontal;
    }
    out += best;
}

bool ScreenWriter::Matches(const Shown& want, const Shown& shown)
{
    // want holds Unknown for a colour the cell does not show.
    return want.glyph == shown.glyph && (want.fg == Unknown || want.fg == shown.fg) &&
           (want.bg == Unknown || want.bg == shown.bg);
}

bool ScreenWriter::OrderByColours(const Shown (&want)[ScreenRows][ScreenColumns], const std::vector<int>& by_rows,
                                  std::vector<int>& order)
{
    // The pens the cells need, in the order they first come; a blank goes with a pen of its background,
    // a full block with one of its foreground.
    struct Group {
        uint32_t fg, bg;
        std::vector<int> cells;
    };
    std::vector<Group> groups;
    auto group_of = [&](uint32_t fg, uint32_t bg) -> Group* {
        for (Group& g : groups)
            if ((fg == Unknown || g.fg == fg) && (bg == Unknown || g.bg == bg)) return &g;
        return nullptr;
    };
    for (int pass = 0; pass < 2; ++pass) {
        for (const int at : by_rows) {
            const Shown& w = want[at / ScreenColumns][at % ScreenColumns];
            const bool partial = w.fg == Unknown || w.bg == Unknown;
            if (partial != (pass == 1)) continue;
            Group* g = group_of(w.fg, w.bg);
            if (g == nullptr) {
                groups.push_back(Group{w.fg, w.bg, {}});
                g = &groups.back();
            }
            g->cells.push_back(at);
        }
    }
    if (groups.size() < 2) return false;
    order.clear();
    for (Group& g : groups) {
        std::sort(g.cells.begin(), g.cells.end());
        order.insert(order.end(), g.cells.begin(), g.cells.end());
    }
    return true;
}

bool ScreenWriter::AppendCells(const DisplayFrame& frame, const Shown (&want)[ScreenRows][ScreenColumns],
                               const std::vector<int>& order, Shown (&shown)[ScreenRows][ScreenColumns], Pen& pen,
                               std::string& body) const
{
    bool written = false;
    int pen_row = -1, pen_column = -1;
    bool line_drawing = false;
    const std::array<GlyphBytes, 256>& glyphs = GlyphsOfPage(caps_, frame.code_page);
    // A cell that stays shows what it shows if drawn again in the pen's colours.
    auto redrawn_alike = [&](const Shown& w, const GlyphBytes& bytes) {
        return bytes.line_drawing == line_drawing && (w.fg == Unknown || w.fg == pen.fg) &&
               (w.bg == Unknown || w.bg == pen.bg);
    };
    for (const int at : order) {
        const int row = at / ScreenColumns, column = at % ScreenColumns;
        const Shown& w = want[row][column];
        Shown& cell_shown = shown[row][column];
        if (Matches(w, cell_shown)) continue;

        if (pen_row != row || pen_column != column) {
            std::string move;
            AppendMove(move, pen_row, pen_column, row, column);
            // Further along the same row, the cells between drawn again where that is shorter.
            std::size_t again = 0;
            bool alike = pen_row == row && pen_column >= 0 && pen_column < column;
            for (int c = pen_column; alike && c < column; ++c) {
                const GlyphBytes& bytes = glyphs[frame.cells[row][c].code];
                alike = redrawn_alike(want[row][c], bytes);
                again += bytes.length;
            }
            if (alike && again <= move.size()) {
                for (int c = pen_column; c < column; ++c) {
                    const GlyphBytes& bytes = glyphs[frame.cells[row][c].code];
                    body.append(bytes.bytes, bytes.length);
                    shown[row][c] = Shown{want[row][c].glyph, pen.fg, pen.bg};
                }
            } else {
                body += move;
            }
        }
        std::string sgr;
        if (w.fg != Unknown && pen.fg != w.fg) {
            AppendColour(sgr, w.fg, false);
            pen.fg = w.fg;
        }
        if (w.bg != Unknown && pen.bg != w.bg) {
            if (!sgr.empty() && sgr.back() != ';') sgr += ';';
            AppendColour(sgr, w.bg, true);
            pen.bg = w.bg;
        }
        if (!sgr.empty() && sgr.back() == ';') sgr.pop_back();
        if (!sgr.empty()) {
            body += "\x1b[";
            body += sgr;
            body += 'm';
        }
        // Every glyph is a printable character of the terminal's set: text memory never reaches
        // the terminal as a control.
        const GlyphBytes& bytes = glyphs[frame.cells[row][column].code];
        if (bytes.line_drawing != line_drawing) {
            if (bytes.line_drawing && !pen.line_drawing_enabled) {
                body += caps_.enable_line_drawing;
                pen.line_drawing_enabled = true;
            }
            body += bytes.line_drawing ? caps_.enter_line_drawing : caps_.leave_line_drawing;
            line_drawing = bytes.line_drawing;
        }
        body.append(bytes.bytes, bytes.length);
        cell_shown = Shown{w.glyph, pen.fg, pen.bg};
        written = true;
        pen_row = row;
        // Autowrap is off, but the column after the last is never assumed: terminals differ there.
        pen_column = column + 1 < ScreenColumns ? column + 1 : -1;
    }
    if (line_drawing) body += caps_.leave_line_drawing;
    return written;
}

void ScreenWriter::Render(const DisplayFrame& frame, std::string& out, int64_t frame_index)
{
    Draw(frame, frame_index, out);
}

void ScreenWriter::Render(const DisplayFrame& frame, std::string& out) { Draw(frame, std::nullopt, out); }

void ScreenWriter::Draw(const DisplayFrame& frame, std::optional<int64_t> frame_index, std::string& out)
{
    std::string body;
    AppendPalette(frame, body);

    // The colours that are fading: changed within the last frames. The first frame seen is at rest.
    bool fading[16] = {};
    settling_ = false;
    for (uint8_t colour = 0; colour < 16; ++colour) {
        if (rgb_known_ && frame_index && std::memcmp(rgb_[colour], frame.rgb[colour], 3) != 0)
            rgb_changed_[colour] = *frame_index;
        std::memcpy(rgb_[colour], frame.rgb[colour], 3);
        if (!rgb_known_ || !frame_index) rgb_changed_[colour] = INT64_MIN / 2;
        fading[colour] = caps_.colour_mode == ColourMode::Direct && frame_index &&
                         *frame_index - rgb_changed_[colour] < FadeSettleFrames;
        settling_ = settling_ || fading[colour];
    }
    rgb_known_ = true;

    uint32_t colours[16];
    for (uint8_t colour = 0; colour < 16; ++colour) {
        colours[colour] = TerminalColour(frame, colour);
        if (fading[colour]) {
            const uint32_t c = colours[colour];
            colours[colour] = static_cast<uint32_t>(OnFadeGrid(static_cast<uint8_t>(c >> 16))) << 16 |
                              static_cast<uint32_t>(OnFadeGrid(static_cast<uint8_t>(c >> 8))) << 8 |
                              OnFadeGrid(static_cast<uint8_t>(c));
        }
    }
    // What each cell is to show; a colour the cell does not show is Unknown, so that a fade need not
    // send it again (a blank shows no foreground and a full block no background).
    Shown(&want)[ScreenRows][ScreenColumns] = want_;
    const char32_t* characters = CodePageCharacters(frame.code_page);
    for (int row = 0; row < ScreenRows; ++row) {
        for (int column = 0; column < ScreenColumns; ++column) {
            const DisplayFrame::Cell& cell = frame.cells[row][column];
            const char32_t glyph = characters[cell.code];
            want[row][column] = Shown{glyph, glyph != U' ' ? colours[cell.fg & 0x0F] : Unknown,
                                      glyph != FullBlock ? colours[cell.bg & 0x0F] : Unknown};
        }
    }
    bool cells_written = AppendScroll(want, body);

    // The cells that differ, sent row by row, or colour by colour where that is shorter (a fade of art
    // in many colours changes pen at nearly every run of a row, and a pen of 24-bit colours costs more
    // than the cursor moves between its runs).
    std::vector<int>& by_rows = order_rows_;
    by_rows.clear();
    for (int row = 0; row < ScreenRows; ++row)
        for (int column = 0; column < ScreenColumns; ++column)
            if (!Matches(want[row][column], shown_[row][column])) by_rows.push_back(row * ScreenColumns + column);
    Pen pen{pen_fg_, pen_bg_, line_drawing_enabled_};
    std::string rows_body;
    bool written = false;
    if (OrderByColours(want, by_rows, order_colours_)) {
        std::memcpy(trial_, shown_, sizeof trial_);
        Pen trial_pen = pen;
        std::string colours_body;
        const bool trial_written = AppendCells(frame, want, order_colours_, trial_, trial_pen, colours_body);
        written = AppendCells(frame, want, by_rows, shown_, pen, rows_body);
        if (colours_body.size() < rows_body.size()) {
            std::memcpy(shown_, trial_, sizeof shown_);
            pen = trial_pen;
            rows_body.swap(colours_body);
            written = trial_written;
        }
    } else {
        written = AppendCells(frame, want, by_rows, shown_, pen, rows_body);
    }
    body += rows_body;
    cells_written = cells_written || written;
    pen_fg_ = pen.fg;
    pen_bg_ = pen.bg;
    line_drawing_enabled_ = pen.line_drawing_enabled;

    const bool cursor_moves = frame.cursor_visible && (cells_written || frame.cursor_row != cursor_row_ ||
                                                       frame.cursor_column != cursor_column_);
    const bool cursor_toggles = frame.cursor_visible != cursor_shown_;
    if (body.empty() && !cursor_moves && !cursor_toggles) return;

    out += "\x1b[?2026h";
    if (cursor_shown_ && (cells_written || !frame.cursor_visible)) {
        out += "\x1b[?25l";
        cursor_shown_ = false;
    }
    out += body;
    if (frame.cursor_visible) {
        if (cursor_moves || cursor_toggles) AppendCursorMove(out, frame.cursor_row, frame.cursor_column);
        if (!cursor_shown_) out += "\x1b[?25h";
        cursor_shown_ = true;
        cursor_row_ = frame.cursor_row;
        cursor_column_ = frame.cursor_column;
    } else {
        cursor_row_ = cursor_column_ = -1;
    }
    out += "\x1b[?2026l";
}
