#include "platform/terminal/TerminalGraphics.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/CommandLine.h"
#include "platform/render/TextRenderer.h"

// The kitty graphics commands used, each ESC _ G keys ; payload ESC \ (q=2: the terminal answers
// nothing, so no reply lands among the keys):
//   a=q,i=31,s=1,v=1,t=d,f=24;AAAA   the query: one dot, answered "i=31;OK" by a terminal that can
//   a=f,i=32,r=1,s=1,v=1,...;AAAA    after image 32 of a dot (q=2): its edit, answered "i=32,r=1;OK" by a
//                                     terminal that takes edits; image 32 is deleted after it
//   a=t,t=d,f=24,o=z,s=W,v=H,i=N     an image: W x H dots of red, green, blue, zlib-deflated, in base64
//                                     pieces of at most 4,096 bytes, m=1 on all but the last (m=0)
//   a=p,i=N,p=1,y,h,c,r,C=1,z=-1     the image's lines y to y+h (all its width) scaled into c x r cells at the cursor,
//                                     which stays; placement 1 again replaces the one shown; beneath the
//                                     text, so what the shell writes after the end shows over the picture
//   a=f,r=1,i=N,x,y,s=W,v=H,X=1      an edit of the image: W x H dots (sent as above, o=z, in pieces)
//                                     written over its dots from x, y; the placements show it at once
//   a=d,d=I,i=N                      the image and its placements deleted
// Sixel: ESC P 0;1;0 q, then "1;1;W;H (square dots, the size), #n;2;r;g;b colour n in percent, then
// bands of six dot rows: #n selects a colour, each byte 63 + the six dots it sets (the top one in bit 0),
// !count byte repeats one, $ returns to the band's left edge, - goes to the next band; ESC \ ends it.

namespace {

constexpr char Base64Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::size_t KittyChunk = 4096;  // base64 bytes in one piece, as the protocol asks
constexpr int QueryId = 31;
constexpr int EditQueryId = 32;

std::string_view Param(std::string_view list, std::string_view wanted)
{
    std::size_t at = 0;
    while (at <= list.size()) {
        const std::size_t end = std::min(list.find(';', at), list.size());
        const std::string_view item = list.substr(at, end - at);
        if (item == wanted) return item;
        at = end + 1;
    }
    return {};
}

// The visible text rows from the start address: 25, or 26 and 27 while the preset row scan reaches into
// the next ones.
int RowsShown(const VgaState& vga) { return (PresetRowScan(vga) + PictureHeight + CellScanLines - 1) / CellScanLines; }

// A row's dots as red, green, blue.
void RowRgb(const TextRowKey& key, const FontMemory& font, const uint32_t colours[16], uint8_t* rgb)
{
    uint32_t codes[ScreenColumns];
    uint32_t line[PictureWidth];
    const int width = ScreenColumns * key.cell_dots;
    for (int y = 0; y < CellScanLines; ++y) {
        TextLineCodes(key, y, codes, &font);
        CodesToXrgb(codes, key.cell_dots, colours, line);
        for (int x = 0; x < width; ++x) {
            *rgb++ = static_cast<uint8_t>(line[x] >> 16);
            *rgb++ = static_cast<uint8_t>(line[x] >> 8);
            *rgb++ = static_cast<uint8_t>(line[x]);
        }
    }
}

// A kitty command that carries dots: keys, then the dots as red, green, blue deflated, in base64 pieces.
void AppendImageData(const char* keys, const std::vector<uint8_t>& rgb, bool tmux, std::string& out)
{
    // Text art is runs of a few colours: deflated it is a small part of its dots.
    uLongf packed_size = compressBound(static_cast<uLong>(rgb.size()));
    std::vector<uint8_t> packed(packed_size);
    compress2(packed.data(), &packed_size, rgb.data(), static_cast<uLong>(rgb.size()), Z_BEST_SPEED);
    const std::string payload = Base64(packed.data(), packed_size);
    for (std::size_t at = 0; at < payload.size() || at == 0; at += KittyChunk) {
        const bool more = at + KittyChunk < payload.size();
        std::string command = "\x1b_G";
        if (at == 0) command += keys, command += ',';
        command += more ? "m=1;" : "m=0;";
        command += payload.substr(at, KittyChunk);
        command += "\x1b\\";
        AppendCommand(out, command, tmux);
    }
}

int Percent(uint8_t component) { return (component * 100 + 127) / 255; }

void AppendSixelRun(std::string& out, char sixel, int count)
{
    if (count > 3) {
        out += '!';
        out += std::to_string(count);
        out += sixel;
    } else {
        out.append(static_cast<std::size_t>(count), sixel);
    }
}

}  // namespace

// ---- The choice

GraphicsEnvironment GraphicsEnvironmentOf(const char* request, const char* term, const char* tmux, const char* sty,
                                          const char* ssh_connection)
{
    const auto set = [](const char* value) { return value != nullptr && value[0] != '\0'; };
    const std::string_view term_name = term != nullptr ? term : "";
    GraphicsEnvironment environment;
    environment.request = set(request) ? request : nullptr;
    environment.tmux = set(tmux) || term_name.rfind("tmux", 0) == 0;
    environment.multiplexer = environment.tmux || set(sty) || term_name.rfind("screen", 0) == 0;
    environment.remote = set(ssh_connection);
    return environment;
}

bool GraphicsRequestValid(const char* request, std::string& why)
{
    if (request == nullptr || request[0] == '\0') return true;
    const std::string_view value = request;
    if (value == "kitty" || value == "sixel" || value == "cells") return true;
    why = ProgramName() + ": KELVANE_GRAPHICS=" + EscapeControls(value) + ": not kitty, sixel or cells";
    return false;
}

GraphicsProtocol ChooseGraphics(const GraphicsEnvironment& environment, bool kitty_answered,
                                const std::string& attributes)
{
    if (environment.request != nullptr) {
        const std::string_view request = environment.request;
        if (request == "kitty") return GraphicsProtocol::Kitty;
        if (request == "sixel") return GraphicsProtocol::Sixel;
        if (request == "cells") return GraphicsProtocol::Cells;
    }
    // A multiplexer answers the queries itself and keeps its own picture of the screen, in cells.
    if (environment.multiplexer) return GraphicsProtocol::Cells;
    if (kitty_answered) return GraphicsProtocol::Kitty;
    // A frame of sixel costs tens of kilobytes: too much for a line of unknown speed unless asked for.
    if (!environment.remote && !Param(attributes, "4").empty()) return GraphicsProtocol::Sixel;
    return GraphicsProtocol::Cells;
}

std::string GraphicsQuery()
{
    char query[256];
    std::snprintf(query, sizeof query,
                  "\x1b_Gi=%d,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\"
                  "\x1b_Ga=t,i=%d,s=1,v=1,t=d,f=24,q=2;AAAA\x1b\\"
                  "\x1b_Ga=f,i=%d,r=1,s=1,v=1,t=d,f=24;AAAA\x1b\\"
                  "\x1b_Ga=d,d=I,i=%d,q=2\x1b\\",
                  QueryId, EditQueryId, EditQueryId, EditQueryId);
    return query;
}

int MatchGraphicsAnswer(const std::string& text, std::size_t at, bool& ok, bool& edits)
{
    constexpr std::size_t Longest = 512;  // an error's text included
    const std::size_t n = text.size();
    const std::string_view head = "\x1b_G";
    for (std::size_t k = 0; k < head.size(); ++k) {
        if (at + k >= n) return -1;
        if (text[at + k] != head[k]) return 0;
    }
    std::size_t i = at + head.size();
    while (i < n && i - at < Longest && text[i] != '\x1b') {
        if (static_cast<uint8_t>(text[i]) < 0x20) return 0;
        ++i;
    }
    if (i - at >= Longest) return 0;
    if (i + 1 >= n) return -1;
    if (text[i + 1] != '\\') return 0;
    const std::string_view body(text.data() + at + head.size(), i - at - head.size());
    const std::size_t semicolon = body.find(';');
    ok = semicolon != std::string_view::npos && body.substr(semicolon + 1) == "OK";
    std::string keys(1, ',');  // built by append: GCC 12 at -O3 warns falsely on "," + string
    keys.append(body.substr(0, semicolon)).push_back(',');
    edits = ok && keys.find(",i=" + std::to_string(EditQueryId) + ",") != std::string::npos;
    return static_cast<int>(i + 2 - at);
}

// ---- Where the picture goes

PictureBox FitPicture(PictureShape shape, int cell_width, int cell_height)
{
    if (cell_width <= 0 || cell_height <= 0) {
        cell_width = CellWidth;
        cell_height = CellHeight;
    }
    const int64_t area_width = int64_t{ScreenColumns} * cell_width;
    const int64_t area_height = int64_t{ScreenRows} * cell_height;
    // The shape as across : down.
    const int64_t across = shape.square_dots ? shape.dots_wide : 4;
    const int64_t down = shape.square_dots ? PictureHeight : 3;
    PictureBox box;
    if (area_width * down > area_height * across) {
        box.height = static_cast<int>(area_height);
        box.width = static_cast<int>(area_height * across / down);
    } else {
        box.width = static_cast<int>(area_width);
        box.height = static_cast<int>(area_width * down / across);
    }
    box.columns = std::clamp(static_cast<int>((box.width + cell_width / 2) / cell_width), 1, ScreenColumns);
    box.rows = std::clamp(static_cast<int>((box.height + cell_height / 2) / cell_height), 1, ScreenRows);
    return box;
}

// ---- The encoders

std::string Base64(const uint8_t* bytes, std::size_t count)
{
    std::string out;
    out.reserve((count + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < count; i += 3) {
        const uint32_t word = uint32_t{bytes[i]} << 16 | uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6) out += Base64Letters[word >> shift & 63];
    }
    if (i < count) {
        const uint32_t word = uint32_t{bytes[i]} << 16 | (i + 1 < count ? uint32_t{bytes[i + 1]} << 8 : 0);
        out += Base64Letters[word >> 18 & 63];
        out += Base64Letters[word >> 12 & 63];
        out += i + 1 < count ? Base64Letters[word >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

void AppendCommand(std::string& out, const std::string& command, bool tmux)
{
    if (!tmux) {
        out += command;
        return;
    }
    out += "\x1bPtmux;";
    for (const char c : command) {
        if (c == '\x1b') out += '\x1b';
        out += c;
    }
    out += "\x1b\\";
}

void KittyPicture::Invalidate()
{
    image_id_ = 0;
    placed_.clear();
}

bool KittyPicture::ImageFits(const VgaState& vga, uint32_t first_row, int rows_needed) const
{
    const uint32_t stride = static_cast<uint32_t>(RowCells(vga));
    if (image_id_ == 0 || stride != stride_ || first_row < top_cell_ || PictureWidthOf(vga) != width_) return false;
    if (stride == 0 ? first_row != top_cell_ : (first_row - top_cell_) % stride != 0) return false;
    const uint32_t offset_rows = stride == 0 ? 0 : (first_row - top_cell_) / stride;
    if (offset_rows + static_cast<uint32_t>(rows_needed) > static_cast<uint32_t>(rows_)) return false;
    uint32_t colours[16];
    TextColoursXrgb(vga, colours);
    return std::memcmp(colours, colours_, sizeof colours) == 0;
}

bool KittyPicture::EditRows(const TextCells& cells, const VgaState& vga, uint64_t frame, bool tmux, std::string& out)
{
    std::vector<TextRowKey> now(static_cast<std::size_t>(rows_));
    int changed = 0;
    for (int r = 0; r < rows_; ++r) {
        now[r] = RowKeyOf(cells, vga, frame, top_cell_ + static_cast<uint32_t>(r) * stride_);
        if (!(now[r] == keys_[r])) ++changed;
    }
    if (changed == 0) return true;
    if (changed * 2 > rows_) return false;
    const std::size_t row_bytes = static_cast<std::size_t>(width_) * CellScanLines * 3;
    const std::size_t line_bytes = static_cast<std::size_t>(width_) * 3;
    std::vector<uint8_t> was, is, edit;
    std::string edits;
    int count = 0;
    for (int first = 0; first < rows_;) {
        if (now[first] == keys_[first]) {
            ++first;
            continue;
        }
        int end = first + 1;
        while (end < rows_ && !(now[end] == keys_[end])) ++end;
        const std::size_t lines = static_cast<std::size_t>(end - first) * CellScanLines;
        was.resize(row_bytes * static_cast<std::size_t>(end - first));
        is.resize(was.size());
        // The dots from the first that differs to the last, across the run's rows; an old row in another
        // face than the font memory holds now cannot be drawn again, so all of its width goes.
        int left = width_, right = 0;
        for (int r = first; r < end; ++r) {
            const std::size_t at = row_bytes * static_cast<std::size_t>(r - first);
            RowRgb(now[r], vga.font, colours_, is.data() + at);
            if (keys_[r].font_serial != now[r].font_serial) {
                left = 0;
                right = width_;
                continue;
            }
            RowRgb(keys_[r], vga.font, colours_, was.data() + at);
            for (std::size_t line = 0; line < CellScanLines; ++line) {
                const uint8_t* a = was.data() + at + line * line_bytes;
                const uint8_t* b = is.data() + at + line * line_bytes;
                int x = 0;
                while (x < left && std::memcmp(a + x * 3, b + x * 3, 3) == 0) ++x;
                left = std::min(left, x);
                x = width_;
                while (x > right && std::memcmp(a + (x - 1) * 3, b + (x - 1) * 3, 3) == 0) --x;
                right = std::max(right, x);
            }
        }
        if (left < right) {
            const std::size_t span = static_cast<std::size_t>(right - left) * 3;
            edit.resize(span * lines);
            for (std::size_t line = 0; line < lines; ++line)
                std::memcpy(edit.data() + line * span,
                            is.data() + line * line_bytes + static_cast<std::size_t>(left) * 3, span);
            char keys[128];
            std::snprintf(keys, sizeof keys, "a=f,r=1,i=%d,x=%d,y=%d,s=%d,v=%zu,t=d,f=24,o=z,X=1,q=2", image_id_, left,
                          first * CellScanLines, right - left, lines);
            AppendImageData(keys, edit, tmux, edits);
            ++count;
        }
        first = end;
    }
    if (count > 0 && !edits_) return false;
    out += edits;
    edits_sent_ += count;
    keys_ = std::move(now);
    return true;
}

void KittyPicture::SendImage(const TextCells& cells, const VgaState& vga, uint64_t frame, uint32_t top_cell, int rows,
                             bool tmux, std::string& out)
{
    TextColoursXrgb(vga, colours_);
    stride_ = static_cast<uint32_t>(RowCells(vga));
    keys_.resize(static_cast<std::size_t>(rows));
    const int width = PictureWidthOf(vga);
    const std::size_t row_bytes = static_cast<std::size_t>(width) * CellScanLines * 3;
    std::vector<uint8_t> rgb(row_bytes * static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r) {
        keys_[r] = RowKeyOf(cells, vga, frame, top_cell + static_cast<uint32_t>(r) * stride_);
        RowRgb(keys_[r], vga.font, colours_, rgb.data() + row_bytes * static_cast<std::size_t>(r));
    }
    const int old_id = image_id_;
    image_id_ = old_id == 1 ? 2 : 1;
    top_cell_ = top_cell;
    rows_ = rows;
    width_ = width;
    ++images_sent_;
    char keys[128];
    std::snprintf(keys, sizeof keys, "a=t,t=d,f=24,o=z,s=%d,v=%d,i=%d,q=2", width, rows * CellScanLines, image_id_);
    AppendImageData(keys, rgb, tmux, out);
    placed_.clear();
    if (old_id != 0) {
        // Deleted once the new one is placed, so the terminal never shows the cells beneath.
        std::snprintf(keys, sizeof keys, "\x1b_Ga=d,d=I,i=%d,q=2\x1b\\", old_id);
        old_image_delete_ = keys;
    }
}

void KittyPicture::Render(const TextCells& cells, const VgaState& vga, uint64_t frame, const PictureBox& box, bool tmux,
                          std::string& out)
{
    const uint32_t start = StartCell(vga);
    const int rows_needed = RowsShown(vga);
    if (!ImageFits(vga, start, rows_needed) || !EditRows(cells, vga, frame, tmux, out)) {
        uint32_t top = start;
        int rows = rows_needed;
        const uint32_t stride = static_cast<uint32_t>(RowCells(vga));
        if ((start != 0 || PresetRowScan(vga) != 0) && stride != 0) {
            // The display is panned: the page it pans over goes as one image, from its top (the first row
            // the start address can reach in this column) to its last row that is not like the text
            // memory's last, the fill beyond every page.
            const uint32_t column = start % stride;
            const uint32_t row_count = std::max<uint32_t>(1, (cells.first_cell + cells.cell_count - column) / stride);
            const TextRowKey fill = RowKeyOf(cells, vga, frame, column + (row_count - 1) * stride);
            uint32_t extent = row_count;
            while (extent > 0 && RowKeyOf(cells, vga, frame, column + (extent - 1) * stride) == fill) --extent;
            const uint32_t start_row = start / stride;
            extent = std::max(extent, start_row + static_cast<uint32_t>(rows_needed));
            uint32_t top_row = 0;
            if (extent > static_cast<uint32_t>(MostImageRows)) {
                const uint32_t margin = static_cast<uint32_t>(MostImageRows - rows_needed) / 2;
                top_row = std::min(start_row > margin ? start_row - margin : 0,
                                   extent - static_cast<uint32_t>(MostImageRows));
                extent = top_row + static_cast<uint32_t>(MostImageRows);
            }
            top = column + top_row * stride;
            rows = static_cast<int>(extent - top_row);
        }
        SendImage(cells, vga, frame, top, rows, tmux, out);
    }
    const int source_y =
        static_cast<int>(stride_ == 0 ? 0 : (start - top_cell_) / stride_) * CellScanLines + PresetRowScan(vga);
    char place[160];
    std::snprintf(place, sizeof place, "\x1b_Ga=p,i=%d,p=1,y=%d,h=%d,c=%d,r=%d,C=1,z=-1,q=2\x1b\\", image_id_, source_y,
                  PictureHeight, box.columns, box.rows);
    if (place == placed_) return;
    placed_ = place;
    out += "\x1b[H";
    AppendCommand(out, place, tmux);
    if (!old_image_delete_.empty()) {
        AppendCommand(out, old_image_delete_, tmux);
        old_image_delete_.clear();
    }
}

void RenderIndexed(const TextCells& cells, const VgaState& vga, uint64_t frame, uint8_t* indices)
{
    const uint32_t start = StartCell(vga);
    const int preset = PresetRowScan(vga);
    TextRowKey key;
    int keyed_row = -1;
    uint32_t codes[ScreenColumns];
    for (int y = 0; y < PictureHeight; ++y) {
        const int text_line = preset + y;
        if (text_line / CellScanLines != keyed_row) {
            keyed_row = text_line / CellScanLines;
            key = RowKeyOf(cells, vga, frame, start + static_cast<uint32_t>(keyed_row * RowCells(vga)));
        }
        TextLineCodes(key, text_line % CellScanLines, codes, &vga.font);
        for (const uint32_t code : codes)
            for (int dot = key.cell_dots - 1; dot >= 0; --dot) *indices++ = static_cast<uint8_t>(CodeColour(code, dot));
    }
}

std::string EncodeSixel(const uint8_t* indices, int width, int height, const uint8_t colours[16][3])
{
    std::string out = "\x1bP0;1;0q\"1;1;" + std::to_string(width) + ";" + std::to_string(height);
    for (int c = 0; c < 16; ++c) {
        out += '#' + std::to_string(c) + ";2;" + std::to_string(Percent(colours[c][0])) + ";" +
               std::to_string(Percent(colours[c][1])) + ";" + std::to_string(Percent(colours[c][2]));
    }
    std::vector<uint8_t> band(static_cast<std::size_t>(width) * 16);
    for (int top = 0; top < height; top += 6) {
        // Each colour's six bits a column.
        std::fill(band.begin(), band.end(), 0);
        bool present[16] = {};
        for (int k = 0; k < 6 && top + k < height; ++k) {
            const uint8_t* row = indices + static_cast<std::size_t>(top + k) * static_cast<std::size_t>(width);
            for (int x = 0; x < width; ++x) {
                const uint8_t c = row[x] & 0x0F;
                band[static_cast<std::size_t>(c) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] |=
                    static_cast<uint8_t>(1 << k);
                present[c] = true;
            }
        }
        bool first = true;
        for (int c = 0; c < 16; ++c) {
            if (!present[c]) continue;
            if (!first) out += '$';
            first = false;
            out += '#' + std::to_string(c);
            const uint8_t* bits = band.data() + static_cast<std::size_t>(c) * static_cast<std::size_t>(width);
            // Dots left unset stay as the colour drawn under them, so a colour's line ends at its last dot.
            int last = width;
            while (last > 0 && bits[last - 1] == 0) --last;
            for (int x = 0; x < last;) {
                int run = 1;
                while (x + run < last && bits[x + run] == bits[x]) ++run;
                AppendSixelRun(out, static_cast<char>(63 + bits[x]), run);
                x += run;
            }
        }
        if (top + 6 < height) out += '-';
    }
    out += "\x1b\\";
    return out;
}

void SixelPicture::Render(const TextCells& cells, const VgaState& vga, uint64_t frame, const PictureBox& box, bool tmux,
                          std::string& out)
{
    const int picture_width = PictureWidthOf(vga);
    std::vector<uint8_t> picture(static_cast<std::size_t>(picture_width) * PictureHeight);
    RenderIndexed(cells, vga, frame, picture.data());
    // Each of the box's dots takes the picture dot it falls on, so every dot keeps a VGA colour.
    const int width = std::max(1, box.width), height = std::max(1, box.height);
    std::vector<uint8_t> dots(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) + 48);
    for (int y = 0; y < height; ++y) {
        const uint8_t* from = picture.data() + static_cast<std::size_t>(y * PictureHeight / height) *
                                                   static_cast<std::size_t>(picture_width);
        uint8_t* to = dots.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        for (int x = 0; x < width; ++x) to[x] = from[static_cast<int64_t>(x) * picture_width / width];
    }
    uint8_t colours[16][3];
    TextColours(vga, colours);
    std::memcpy(dots.data() + static_cast<std::size_t>(width) * static_cast<std::size_t>(height), colours,
                sizeof colours);
    if (dots == shown_ && box == shown_box_) return;
    shown_ = dots;
    out += "\x1b[H";
    // A smaller picture leaves the last one's edge uncovered, since dots a sixel does not set stay.
    if (shown_box_.width != 0 && !(box == shown_box_)) out += "\x1b[2J";
    shown_box_ = box;
    AppendCommand(out, EncodeSixel(dots.data(), width, height, colours), tmux);
    // Some terminals (mlterm) show their cursor again after an image, as a box over the picture's top
    // left cell: hidden once more.
    out += "\x1b[?25l";
}
