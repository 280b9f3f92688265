#include "platform/terminal/ScreenWriter.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/CodePages.h"
#include "platform/VgaReader.h"

namespace {

constexpr char32_t FullBlock = 0x2588;

TerminalCapabilities Utf8Capabilities(ColourMode mode)
{
    TerminalCapabilities caps;
    caps.colour_mode = mode;
    BuildGlyphs("UTF-8", TerminfoFacts{}, caps);
    return caps;
}

}  // namespace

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
