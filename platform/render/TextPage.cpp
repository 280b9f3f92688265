#include "platform/render/TextPage.h"

#include <algorithm>
#include <cstring>

namespace {

// At most this many phases of the scaler's columns are kept for a wide line (two at 1080 columns for
// 720 dots, one at whole enlargements); a window that needs more draws its rows as shown.
constexpr int MaxPhases = 3;
// The wide rows' codes and pixels together, beyond which those not in view are given up, oldest first;
// a view that alone would need more than WideViewBytes draws its rows as shown. Out of a wide view
// none are kept.
constexpr std::size_t WideRowsBytes = std::size_t{16} << 20;
constexpr std::size_t WideViewBytes = std::size_t{12} << 20;

uint64_t HashOf(const uint8_t* bytes, std::size_t count)
{
    uint64_t hash = count;
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        hash = (hash ^ word) * 0x9E3779B97F4A7C15u;
    }
    for (; i < count; ++i) hash = (hash ^ bytes[i]) * 0x100000001B3u;
    return hash ^ hash >> 29;
}

// The colour every dot of a code shows, or -1 when its dots differ.
int UniformColour(uint32_t code, int cell_dots)
{
    const unsigned pan = CodePan(code);
    const unsigned dots = code & ((1u << cell_dots) - 1);
    auto part = [](unsigned bits, unsigned all, uint32_t pair) {
        if (CodeForeground(pair) == CodeBackground(pair) || bits == 0) return static_cast<int>(CodeBackground(pair));
        return bits == all ? static_cast<int>(CodeForeground(pair)) : -1;
    };
    const int left = part(dots >> pan, (1u << (cell_dots - static_cast<int>(pan))) - 1, code);
    if (pan == 0 || left < 0) return left;
    const int right = part(dots & ((1u << pan) - 1), (1u << pan) - 1, code >> 8);
    return right == left ? left : -1;
}

}  // namespace

std::size_t TextPage::Row::Bytes() const
{
    std::size_t bytes = (codes.capacity() + pixels.capacity()) * 4 + wide_cells.capacity();
    for (const auto& part : pan_codes) bytes += part.capacity() * 4;
    for (const auto& part : phase_pixels) bytes += part.capacity() * 4;
    return bytes;
}

void TextPage::Row::Release()
{
    valid = false;
    wide = false;
    for (auto* part : {&codes, &pixels}) std::vector<uint32_t>().swap(*part);
    std::vector<uint8_t>().swap(wide_cells);
    pan_codes.clear();
    phase_pixels.clear();
}

TextPage::Row& TextPage::RowFor(const TextRowKey& key, const uint8_t* wide_cells, int cells, uint64_t hash)
{
    const bool wide = wide_cells != nullptr;
    Row* oldest = &rows_.front();
    for (Row& row : rows_) {
        // A wide row's hash first: the keys of a wide canvas's rows differ only in their cells.
        if (row.valid && row.wide == wide && (!wide || (row.hash == hash && row.cells == cells)) && row.key == key &&
            (!wide || std::memcmp(row.wide_cells.data(), wide_cells, static_cast<std::size_t>(cells) * 2) == 0))
            return row;
        if (!row.valid || (oldest->valid && row.used < oldest->used)) oldest = &row;
    }
    return *oldest;
}

bool TextPage::WideView(const VgaState& vga, const PictureScaler& scaler) const
{
    const int row_cells = RowCells(vga);
    const int phases = scaler.PhaseDots();
    if (row_cells <= ScreenColumns || phases <= 0 || phases > MaxPhases) return false;
    // The view must lie inside the line and the cell after it: a start address beyond shows cells of
    // two lines in one row.
    const auto column = static_cast<int>(StartCell(vga) % static_cast<uint32_t>(row_cells));
    if (column + ScreenColumns + (PanDots(vga) != 0 ? 1 : 0) > row_cells + 1) return false;
    const int dots = (row_cells + 1) * CharacterDots(vga);
    const auto lines = static_cast<std::size_t>(PictureHeight + 2 * CharacterHeight(vga));
    return lines * static_cast<std::size_t>(scaler.WidePixels(dots, 0)) * 4 * static_cast<std::size_t>(phases) <=
           WideViewBytes;
}

void TextPage::DrawWideRow(Row& row, const VgaState& vga, const PictureScaler& scaler)
{
    // The line's codes 80 cells at a time, each piece as the renderer makes a row of the screen.
    const int height = CharacterHeight(vga);
    row.padded_cells = (row.cells + ScreenColumns - 1) / ScreenColumns * ScreenColumns;
    row.codes.resize(static_cast<std::size_t>(height) * static_cast<std::size_t>(row.padded_cells));
    for (int first = 0; first < row.cells; first += ScreenColumns) {
        TextRowKey piece = row.key;
        const int count = std::min(ScreenColumns, row.cells - first);
        std::memcpy(piece.cells, row.wide_cells.data() + static_cast<std::size_t>(first) * 2,
                    static_cast<std::size_t>(count) * 2);
        const int cursor = row.key.cursor_column - first;
        piece.cursor_column = row.key.cursor_column >= 0 && cursor >= 0 && cursor < ScreenColumns
                                  ? static_cast<int16_t>(cursor)
                                  : int16_t{-1};
        for (int line = 0; line < height; ++line)
            TextLineCodes(
                piece, line,
                row.codes.data() + static_cast<std::size_t>(line) * static_cast<std::size_t>(row.padded_cells) + first,
                &vga.font);
    }
    // Made again when first needed; the row's buffers are kept for it, so that a row given over to a
    // line coming into view reuses its memory rather than having fresh pages mapped.
    row.pan_codes.resize(static_cast<std::size_t>(CharacterDots(vga)));
    for (std::vector<uint32_t>& part : row.pan_codes) part.clear();
    row.phase_pixels.resize(static_cast<std::size_t>(scaler.PhaseDots()));
    row.phase_width = scaler.WidePixels(row.cells * CharacterDots(vga), 0);
    // A view of the line's first 80 cells makes little more than they need.
    row.segment_pixels = std::max(128, (row.phase_width + 63) / 64);
    row.segments_made.assign(static_cast<std::size_t>(scaler.PhaseDots()), 0);
}

const uint32_t* TextPage::PanCodes(Row& row, int pan)
{
    const int height = static_cast<uint8_t>(row.key.cell_lines);
    const auto padded = static_cast<std::size_t>(row.padded_cells);
    if (pan == 0) return row.codes.data();
    std::vector<uint32_t>& codes = row.pan_codes[static_cast<std::size_t>(pan)];
    if (!codes.empty()) return codes.data();
    // Each slot the right part of a cell and the first dots of the next, as the renderer pans a row;
    // a slot of one colour throughout takes one code whatever its cells, so that the dark parts of
    // art count as unchanged while it pans.
    const auto width = static_cast<unsigned>(static_cast<uint8_t>(row.key.cell_dots));
    const unsigned dot_bits = (1u << width) - 1;
    const auto shift = static_cast<unsigned>(pan);
    codes.resize(static_cast<std::size_t>(height) * padded);
    for (int line = 0; line < height; ++line) {
        const uint32_t* own = row.codes.data() + static_cast<std::size_t>(line) * padded;
        uint32_t* out = codes.data() + static_cast<std::size_t>(line) * padded;
        for (int slot = 0; slot + 1 < row.cells; ++slot) {
            const uint32_t left = own[slot], right = own[slot + 1];
            const unsigned dots = ((left & dot_bits) << shift | (right & dot_bits) >> (width - shift)) & dot_bits;
            const uint32_t code = PannedDotCode(dots, left, right, shift);
            const int colour = UniformColour(code, static_cast<int>(width));
            out[slot] = colour >= 0 ? DotCode(0, static_cast<unsigned>(colour), static_cast<unsigned>(colour)) : code;
        }
    }
    return codes.data();
}

const uint32_t* TextPage::PhasePixels(Row& row, int phase, int first, int count, const PictureScaler& scaler)
{
    std::vector<uint32_t>& pixels = row.phase_pixels[static_cast<std::size_t>(phase)];
    const int height = static_cast<uint8_t>(row.key.cell_lines);
    const int cell_dots = static_cast<uint8_t>(row.key.cell_dots);
    const auto padded = static_cast<std::size_t>(row.padded_cells);
    const auto width = static_cast<std::size_t>(row.phase_width);
    if (pixels.size() != static_cast<std::size_t>(height) * width)
        pixels.resize(static_cast<std::size_t>(height) * width);
    line_.resize(std::max(line_.size(), padded * static_cast<std::size_t>(cell_dots)));
    const int made = scaler.WidePixels(row.cells * cell_dots, phase);
    uint64_t& segments = row.segments_made[static_cast<std::size_t>(phase)];
    for (int segment = first / row.segment_pixels; segment * row.segment_pixels < std::min(first + count, made);
         ++segment) {
        if ((segments >> segment & 1) != 0) continue;
        segments |= uint64_t{1} << segment;
        const int from = segment * row.segment_pixels;
        const int pixels_in = std::min(row.segment_pixels, made - from);
        // The cells whose dots these pixels blend, as dots, then scaled.
        int first_dot = 0, last_dot = 0;
        scaler.WideDots(phase, from, pixels_in, first_dot, last_dot);
        const int first_cell = first_dot / cell_dots,
                  last_cell = std::min(row.cells, (last_dot + cell_dots - 1) / cell_dots);
        for (int line = 0; line < height; ++line) {
            const uint32_t* codes = row.codes.data() + static_cast<std::size_t>(line) * padded;
            uint32_t* dots = line_.data() + static_cast<std::size_t>(first_cell) * static_cast<std::size_t>(cell_dots);
            for (int cell = first_cell; cell < last_cell; ++cell) {
                const uint32_t code = codes[cell];
                const uint32_t fg = colours_[CodeForeground(code)], bg = colours_[CodeBackground(code)];
                for (int dot = cell_dots - 1; dot >= 0; --dot) *dots++ = (code >> dot & 1) != 0 ? fg : bg;
            }
            scaler.ScaleWide(line_.data(), phase, from, pixels_in,
                             pixels.data() + static_cast<std::size_t>(line) * width);
        }
    }
    return pixels.data();
}

void TextPage::KeepWideRowsWithin(std::size_t bytes)
{
    std::size_t held = 0;
    for (const Row& row : rows_)
        if (row.wide) held += row.Bytes();
    while (held > bytes) {
        Row* oldest = nullptr;
        for (Row& row : rows_)
            if (row.wide && row.used < updates_ &&
                (oldest == nullptr || !row.valid || (oldest->valid && row.used < oldest->used)))
                oldest = &row;
        if (oldest == nullptr) return;  // all in view
        held -= oldest->Bytes();
        oldest->Release();
    }
}

bool TextPage::Update(const TextCells& cells, const VgaState& vga, uint64_t frame, const PictureScaler& scaler)
{
    ++updates_;
    uint32_t colours[16];
    TextColoursXrgb(vga, colours);
    const int width = scaler.Area().width;
    const bool anew = width != width_ || !(scaler.Layout() == layout_) || !(scaler.Shape() == shape_) ||
                      std::memcmp(colours, colours_, sizeof colours) != 0;
    if (anew) {
        for (Row& row : rows_) row.valid = false;
        std::memcpy(colours_, colours, sizeof colours);
        width_ = width;
        layout_ = scaler.Layout();
        shape_ = scaler.Shape();
    }
    line_.resize(std::max<std::size_t>(line_.size(), PictureWidth));
    use_ = PictureUse{};
    const uint32_t start = StartCell(vga);
    const int preset = PresetRowScan(vga);
    const int height = CharacterHeight(vga);
    const int shown = std::min(DisplayedLines(vga), PictureHeight);
    const int first_row = preset / height, last_row = (preset + shown - 1) / height;
    // A wide canvas: each text row its whole line from the line's first cell; the view an offset into it.
    const bool wide = WideView(vga, scaler);
    const int row_cells = RowCells(vga);
    const uint32_t column = wide ? start % static_cast<uint32_t>(row_cells) : 0;
    const int wide_cells = row_cells + 1;
    const int offset = static_cast<int>(column) * CharacterDots(vga) + PanDots(vga);
    const TextCursor cursor = CursorOf(vga);
    if (wide) key_cells_.resize(static_cast<std::size_t>(wide_cells) * 2);
    // The text rows, then one blank row for each character height of lines past the display end.
    const int blank_rows = (PictureHeight - shown + height - 1) / height;
    for (int text_row = first_row; text_row <= last_row + blank_rows; ++text_row) {
        const bool blank = text_row > last_row;
        const bool wide_row = wide && !blank;
        const uint32_t row_cell = start - column + static_cast<uint32_t>(text_row * row_cells);
        TextRowKey key;
        uint64_t hash = 0;
        if (blank) {
            key = BlankRowKey(vga);
        } else if (!wide_row) {
            key = RowKeyOf(cells, vga, frame, row_cell);
        } else {
            // What the pieces of the line share; its cells, blinking and cursor over the whole line.
            key = RowKeyOf(TextCells{}, vga, frame, row_cell);
            key.pan_dots = 0;
            key.cursor_column = -1;
            key.cursor_first = key.cursor_last = 0;
            key.cursor_lit = false;
            bool blinks = false;
            for (int i = 0; i < wide_cells; ++i) {
                uint8_t* pair = key_cells_.data() + static_cast<std::size_t>(i) * 2;
                cells.At(row_cell + static_cast<uint32_t>(i), pair[0], pair[1]);
                blinks = blinks || ColoursOf(vga, pair[1]).blinks;
            }
            key.blinking_cells = blinks;
            key.blink_lit = blinks && CharacterBlinkVisible(frame);
            if (cursor.shown && cursor.cell >= row_cell && cursor.cell - row_cell < static_cast<uint32_t>(wide_cells)) {
                key.cursor_column = static_cast<int16_t>(cursor.cell - row_cell);
                key.cursor_first = static_cast<int8_t>(cursor.first_line);
                key.cursor_last = static_cast<int8_t>(cursor.last_line);
                key.cursor_lit = CursorBlinkVisible(frame);
            }
            hash = HashOf(key_cells_.data(), key_cells_.size());
        }
        PictureUse row_use = UseOf(key);
        if (wide_row) {
            // Only what the view shows of the line counts.
            const int columns = PanDots(vga) != 0 ? PannedColumns : ScreenColumns;
            row_use.cursor =
                key.cursor_column >= static_cast<int>(column) && key.cursor_column < static_cast<int>(column) + columns;
            bool seen = false;
            for (int i = 0; i < columns && key.blinking_cells && !seen; ++i)
                seen = ColoursOf(vga, key_cells_[(column + static_cast<uint32_t>(i)) * 2 + 1]).blinks;
            row_use.character_blink = seen;
        }
        use_.character_blink = use_.character_blink || row_use.character_blink;
        use_.cursor = use_.cursor || row_use.cursor;
        Row& row = wide_row ? RowFor(key, key_cells_.data(), wide_cells, hash) : RowFor(key);
        row.used = updates_;
        const bool same =
            row.valid && row.key == key &&
            (!wide_row || (row.wide && row.hash == hash && row.cells == wide_cells &&
                           std::memcmp(row.wide_cells.data(), key_cells_.data(), key_cells_.size()) == 0));
        if (!same && wide_row) {
            row.key = key;
            row.valid = true;
            row.wide = true;
            row.hash = hash;
            row.cells = wide_cells;
            row.wide_cells.assign(key_cells_.begin(), key_cells_.end());
            std::vector<uint32_t>().swap(row.pixels);
            DrawWideRow(row, vga, scaler);
            ++rows_drawn_;
        } else if (!same) {  // new, or the row used longest ago given over
            row.key = key;
            row.valid = true;
            row.wide = false;
            row.pan_codes.clear();
            row.phase_pixels.clear();
            std::vector<uint8_t>().swap(row.wide_cells);
            row.codes.resize(static_cast<std::size_t>(height) * ScreenColumns);
            row.pixels.resize(static_cast<std::size_t>(height) * static_cast<std::size_t>(std::max(width, 0)));
            const auto pitch = static_cast<std::size_t>(std::max(width, 0));
            for (int line = 0; line < height; ++line) {
                uint32_t* codes = row.codes.data() + static_cast<std::size_t>(line) * ScreenColumns;
                uint32_t* pixels = row.pixels.data() + static_cast<std::size_t>(line) * pitch;
                TextLineCodes(key, line, codes, &vga.font);
                // A line of the same codes as the one above has its pixels (blocks, blank rows, the
                // straight strokes of letters).
                if (line > 0 && std::memcmp(codes, codes - ScreenColumns, ScreenColumns * 4) == 0) {
                    std::memcpy(pixels, pixels - pitch, pitch * 4);
                    continue;
                }
                CodesToXrgb(codes, key.cell_dots, colours_, line_.data());
                scaler.ScaleLine(line_.data(), pixels);
            }
            ++rows_drawn_;
        }
        // The view's part of a wide line: its slots' codes from the start column, its pixels from the
        // phase of its first dot, that many repeats on.
        const uint32_t* codes = row.codes.data();
        const uint32_t* pixels = row.pixels.data();
        std::size_t codes_pitch = ScreenColumns, pixels_pitch = static_cast<std::size_t>(std::max(width, 0));
        if (wide_row) {
            const int phase = offset % scaler.PhaseDots();
            const auto repeats = static_cast<std::size_t>(offset / scaler.PhaseDots());
            codes = PanCodes(row, PanDots(vga)) + column;
            const int first = static_cast<int>(repeats) * scaler.PhasePixels();
            pixels = PhasePixels(row, phase, first, width, scaler) + first;
            codes_pitch = static_cast<std::size_t>(row.padded_cells);
            pixels_pitch = static_cast<std::size_t>(row.phase_width);
        }
        // The picture's lines that this text row gives.
        for (int line = 0; line < height; ++line) {
            const int y = blank ? shown + (text_row - last_row - 1) * height + line : text_row * height + line - preset;
            if (y < 0 || y >= PictureHeight || (!blank && y >= shown)) continue;
            lines_[static_cast<std::size_t>(y)] = {pixels + static_cast<std::size_t>(line) * pixels_pitch,
                                                   codes + static_cast<std::size_t>(line) * codes_pitch, true};
        }
    }
    // Out of a wide view, its lines are given up as soon as they leave the screen.
    KeepWideRowsWithin(wide ? WideRowsBytes : 0);
    return anew;
}
