// The writer's moves: the cursor to a cell, the shortest way from where it is, and rows moved by the
// terminal's own scrolling.
#include <string>

#include "platform/terminal/ScreenWriter.h"
#include "platform/terminal/ScreenWriterBytes.h"

void AppendCursorMove(std::string& out, int row, int column)
{
    out += "\x1b[";
    AppendNumber(out, static_cast<unsigned>(row + 1));
    out += ';';
    AppendNumber(out, static_cast<unsigned>(column + 1));
    out += 'H';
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
