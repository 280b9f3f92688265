#include "platform/render/PictureScaler.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numeric>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace {

// Each byte of a and b mixed, weight in 256ths of b: the same in every byte, so in any pixel layout.
uint32_t Blend(uint32_t a, uint32_t b, uint32_t weight)
{
    if (weight == 0) return a;
    const uint32_t keep = 256 - weight;
    const uint32_t even = (((a & 0x00FF00FFu) * keep + (b & 0x00FF00FFu) * weight) >> 8) & 0x00FF00FFu;
    const uint32_t odd = (((a >> 8) & 0x00FF00FFu) * keep + ((b >> 8) & 0x00FF00FFu) * weight) & 0xFF00FF00u;
    return even | odd;
}

#if defined(__x86_64__) && defined(__GNUC__)
// Eight pixels at a time where the processor has AVX2; the same sums as below, so the same pixels.
__attribute__((target("avx2"))) int BlendSpanAvx2(const uint32_t* a, const uint32_t* b, uint32_t weight, uint32_t* out,
                                                  int count)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i of_b = _mm256_set1_epi16(static_cast<short>(weight));
    const __m256i of_a = _mm256_set1_epi16(static_cast<short>(256 - weight));
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
        const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
        const __m256i low =
            _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(va, zero), of_a),
                                               _mm256_mullo_epi16(_mm256_unpacklo_epi8(vb, zero), of_b)),
                              8);
        const __m256i high =
            _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(va, zero), of_a),
                                               _mm256_mullo_epi16(_mm256_unpackhi_epi8(vb, zero), of_b)),
                              8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_packus_epi16(low, high));
    }
    return i;
}
const bool HasAvx2 = __builtin_cpu_supports("avx2");
#endif

// The same over a span, four pixels at a time where the processor has SSE2 (every x86-64 does).
void BlendSpan(const uint32_t* a, const uint32_t* b, uint32_t weight, uint32_t* out, int count)
{
    int i = 0;
#if defined(__x86_64__) && defined(__GNUC__)
    if (HasAvx2) i = BlendSpanAvx2(a, b, weight, out, count);
#endif
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    const __m128i of_b = _mm_set1_epi16(static_cast<short>(weight));
    const __m128i of_a = _mm_set1_epi16(static_cast<short>(256 - weight));
    for (; i + 4 <= count; i += 4) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        // At most 255 * 256 a byte: the sums fit 16 bits unsigned.
        const __m128i low = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(va, zero), of_a),
                                                         _mm_mullo_epi16(_mm_unpacklo_epi8(vb, zero), of_b)),
                                           8);
        const __m128i high = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(va, zero), of_a),
                                                          _mm_mullo_epi16(_mm_unpackhi_epi8(vb, zero), of_b)),
                                            8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(low, high));
    }
#endif
    for (; i < count; ++i) out[i] = Blend(a[i], b[i], weight);
}

// Cells alike that a run of cells drawn and sent goes on over: each part sent costs the X server a
// request, and a narrow part more a pixel than a wide one.
constexpr int MaxAlikeInRun = 6;

// Bit c of the mask (c = 0-79, 64 a word): cell c's codes differ between the line and those shown.
void DifferingCells(const uint32_t* codes, const uint32_t* shown, uint64_t mask[2])
{
    static_assert(ScreenColumns % 4 == 0 && ScreenColumns <= 128);
    mask[0] = mask[1] = 0;
    for (int c = 0; c < ScreenColumns; c += 4) {
#ifdef __SSE2__
        const __m128i same = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(codes + c)),
                                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(shown + c)));
        const auto differ = static_cast<uint64_t>(~_mm_movemask_ps(_mm_castsi128_ps(same)) & 0xF);
#else
        uint64_t differ = 0;
        for (int k = 0; k < 4; ++k)
            if (codes[c + k] != shown[c + k]) differ |= uint64_t{1} << k;
#endif
        mask[c / 64] |= differ << (c % 64);
    }
}

// Dot i of `dots` picture dots over `size` frame dots: the enlargement by whole dots is the smallest one
// that reaches the size, sampled at the frame dot's centre.
void MakeTaps(int dots, int size, std::vector<uint16_t>& from, std::vector<uint16_t>& to, std::vector<uint16_t>& weight)
{
    const int whole = std::max(1, (size + dots - 1) / dots);
    const int wide = dots * whole;
    from.resize(static_cast<std::size_t>(size));
    to.resize(static_cast<std::size_t>(size));
    weight.resize(static_cast<std::size_t>(size));
    for (int i = 0; i < size; ++i) {
        const double at = std::max(0.0, (i + 0.5) * wide / size - 0.5);
        const int first = std::min(static_cast<int>(at), wide - 1);
        const int second = std::min(first + 1, wide - 1);
        int a = first / whole, b = second / whole;
        auto w = static_cast<int>(std::lround((at - first) * 256));
        if (a == b || w == 0) {
            b = a;
            w = 0;
        } else if (w >= 256) {
            a = b;
            w = 0;
        }
        const auto k = static_cast<std::size_t>(i);
        from[k] = static_cast<uint16_t>(a);
        to[k] = static_cast<uint16_t>(b);
        weight[k] = static_cast<uint16_t>(w);
    }
}

}  // namespace

PictureShape PictureShapeOf(const VgaState& vga)
{
    return {PictureDotsWide(vga), vga.monitor_aspect == MonitorAspect::SquareDots};
}

PictureArea PictureAreaIn(int frame_width, int frame_height, PictureShape shape)
{
    // Width to height as across to down: 4 to 3, or the dots themselves when they are square.
    const int64_t across = shape.square_dots ? shape.dots_wide : 4;
    const int64_t down = shape.square_dots ? PictureHeight : 3;
    PictureArea area;
    if (static_cast<int64_t>(frame_width) * down > static_cast<int64_t>(frame_height) * across) {
        area.height = frame_height;
        area.width = static_cast<int>(frame_height * across / down);
    } else {
        area.width = frame_width;
        area.height = static_cast<int>(frame_width * down / across);
    }
    area.x = (frame_width - area.width) / 2;
    area.y = (frame_height - area.height) / 2;
    return area;
}

void PictureScaler::SetFrame(int width, int height, PixelLayout layout, PictureShape shape)
{
    if (!(layout == layout_)) {
        layout_ = layout;
        std::fill(shown_valid_.begin(), shown_valid_.end(), 0);
    }
    if (width == frame_width_ && height == frame_height_ && shape == shape_) return;
    frame_width_ = width;
    frame_height_ = height;
    shape_ = shape;
    area_ = PictureAreaIn(width, height, shape);
    const int cell_dots = shape.dots_wide / ScreenColumns;
    std::vector<uint16_t> from, to, weight;
    MakeTaps(shape.dots_wide, area_.width, from, to, weight);
    columns_.resize(from.size());
    for (std::size_t i = 0; i < from.size(); ++i) columns_[i] = {from[i], to[i], weight[i]};
    MakeTaps(PictureHeight, area_.height, from, to, weight);
    rows_.resize(from.size());
    for (std::size_t i = 0; i < from.size(); ++i) rows_[i] = {from[i], to[i], weight[i]};
    // The columns repeat every width / gcd columns, the dots every dots_wide / gcd; checked, so that
    // a rounding in the taps can never make an offset line differ from the line scaled afresh.
    phase_dots_ = phase_pixels_ = 0;
    if (area_.width > 0) {
        const int common = std::gcd(area_.width, shape.dots_wide);
        const int dots = shape.dots_wide / common, pixels = area_.width / common;
        bool repeat = true;
        for (std::size_t x = 0; repeat && x + static_cast<std::size_t>(pixels) < columns_.size(); ++x) {
            const Tap& tap = columns_[x];
            const Tap& next = columns_[x + static_cast<std::size_t>(pixels)];
            repeat = next.from == tap.from + dots && next.to == tap.to + dots && next.weight == tap.weight;
        }
        if (repeat) {
            phase_dots_ = dots;
            phase_pixels_ = pixels;
        }
    }
    cell_first_x_.assign(ScreenColumns, area_.width);
    cell_last_x_.assign(ScreenColumns, 0);
    for (int x = 0; x < area_.width; ++x) {
        const Tap& tap = columns_[static_cast<std::size_t>(x)];
        for (const int cell : {tap.from / cell_dots, tap.to / cell_dots}) {
            cell_first_x_[static_cast<std::size_t>(cell)] = std::min(cell_first_x_[static_cast<std::size_t>(cell)], x);
            cell_last_x_[static_cast<std::size_t>(cell)] =
                std::max(cell_last_x_[static_cast<std::size_t>(cell)], x + 1);
        }
    }
    shown_codes_.assign(static_cast<std::size_t>(PictureHeight) * ScreenColumns, 0);
    shown_valid_.assign(PictureHeight, 0);
    line_masks_.assign(static_cast<std::size_t>(PictureHeight) * 2, 0);
    comparable_.assign(PictureHeight, 0);
    lost_.assign(PictureHeight, 0);
}

void PictureScaler::ScaleLine(const uint32_t* line, uint32_t* wide) const
{
    const bool native = layout_ == PixelLayout{};
    for (std::size_t x = 0; x < columns_.size(); ++x) {
        const Tap& tap = columns_[x];
        const uint32_t c = Blend(line[tap.from], line[tap.to], tap.weight);
        wide[x] = native ? c
                         : (c >> 16 & 0xFFu) << layout_.red_shift | (c >> 8 & 0xFFu) << layout_.green_shift |
                               (c & 0xFFu) << layout_.blue_shift;
    }
}

int PictureScaler::WidePixels(int dots, int phase) const
{
    if (phase_pixels_ <= 0) return 0;
    // The last column of each repeat reaches furthest; whole repeats first, then the columns of the last.
    const int last = columns_[static_cast<std::size_t>(phase_pixels_ - 1)].to;
    const int repeats = dots - phase - last - 1 >= 0 ? (dots - phase - last - 1) / phase_dots_ + 1 : 0;
    int count = repeats * phase_pixels_;
    for (int x = 0; x < phase_pixels_; ++x, ++count)
        if (phase + repeats * phase_dots_ + columns_[static_cast<std::size_t>(x)].to >= dots) break;
    return count;
}

void PictureScaler::ScaleWide(const uint32_t* line, int phase, int first, int count, uint32_t* wide) const
{
    if (count <= 0 || phase_pixels_ <= 0) return;
    const bool native = layout_ == PixelLayout{};
    int x = first % phase_pixels_;
    const uint32_t* from = line + phase + first / phase_pixels_ * phase_dots_;
    for (int j = first; j < first + count; ++j) {
        const Tap& tap = columns_[static_cast<std::size_t>(x)];
        const uint32_t c = Blend(from[tap.from], from[tap.to], tap.weight);
        wide[j] = native ? c
                         : (c >> 16 & 0xFFu) << layout_.red_shift | (c >> 8 & 0xFFu) << layout_.green_shift |
                               (c & 0xFFu) << layout_.blue_shift;
        if (++x == phase_pixels_) {
            x = 0;
            from += phase_dots_;
        }
    }
}

void PictureScaler::WideDots(int phase, int first, int count, int& first_dot, int& last_dot) const
{
    first_dot = last_dot = phase;
    if (count <= 0 || phase_pixels_ <= 0) return;
    const int last = first + count - 1;
    first_dot =
        phase + first / phase_pixels_ * phase_dots_ + columns_[static_cast<std::size_t>(first % phase_pixels_)].from;
    last_dot =
        phase + last / phase_pixels_ * phase_dots_ + columns_[static_cast<std::size_t>(last % phase_pixels_)].to + 1;
}

void PictureScaler::AddSpan(int y, int x0, int x1)
{
    // A display takes each part sent as a request of its own: spans drawn one under the other join into
    // one part while most of it was drawn.
    // Three quarters: fewer parts cost the X server less than the pixels they carry in vain.
    constexpr int fill = 75;
    for (std::size_t i = open_from_; i < rects_.size(); ++i) {
        FrameRect& part = rects_[i];
        if (part.y + part.height < y) {
            if (i == open_from_) ++open_from_;  // closed for good: nothing below it was drawn
            continue;
        }
        if (part.y + part.height != y || x1 < part.x || x0 > part.x + part.width) continue;
        const int left = std::min(part.x, x0), right = std::max(part.x + part.width, x1);
        const int64_t used = used_[i] + (x1 - x0);
        if (used * 100 >= static_cast<int64_t>(right - left) * (part.height + 1) * fill) {
            part.x = left;
            part.width = right - left;
            ++part.height;
            used_[i] = used;
            return;
        }
    }
    rects_.push_back({x0, y, x1 - x0, 1});
    used_.push_back(x1 - x0);
}

const std::vector<FrameRect>& PictureScaler::DrawLines(const WideLine* lines, bool whole, uint32_t* frame,
                                                       std::size_t pitch_pixels)
{
    rects_.clear();
    used_.clear();
    open_from_ = 0;
    if (area_.width <= 0 || area_.height <= 0) return rects_;
    auto frame_row = [&](int y) { return frame + static_cast<std::size_t>(y) * pitch_pixels; };
    if (whole) {
        for (int y = 0; y < frame_height_; ++y)
            std::memset(frame_row(y), 0, static_cast<std::size_t>(frame_width_) * 4);
        std::fill(shown_valid_.begin(), shown_valid_.end(), 0);
    }
    constexpr std::size_t Codes = ScreenColumns;
    // Every frame row that blends a line shows the same codes of it, so the cells that changed are found
    // once a line: a frame row draws those of either of its two lines.
    for (std::size_t line = 0; line < PictureHeight; ++line) {
        uint64_t* mask = line_masks_.data() + line * 2;
        const WideLine& given = lines[line];
        comparable_[line] = given.pixels != nullptr && given.codes != nullptr && shown_valid_[line] != 0;
        if (comparable_[line]) DifferingCells(given.codes, shown_codes_.data() + line * Codes, mask);
    }
    std::fill(lost_.begin(), lost_.end(), 0);
    // A line compared changed where its cells differ; one that could not be, as it says.
    auto changed = [this](std::size_t line, const WideLine& given) {
        const uint64_t* mask = line_masks_.data() + line * 2;
        return comparable_[line] != 0 ? (mask[0] | mask[1]) != 0 : given.changed;
    };
    for (int y = 0; y < area_.height; ++y) {
        const Tap& tap = rows_[static_cast<std::size_t>(y)];
        const WideLine& upper = lines[tap.from];
        const WideLine& lower = lines[tap.to];
        if (upper.pixels == nullptr || lower.pixels == nullptr) {
            // The row keeps what it showed, which the line given may no longer be.
            lost_[tap.from] = lost_[tap.to] = 1;
            continue;
        }
        uint32_t* out = frame_row(area_.y + y) + area_.x;
        auto draw = [&](int x0, int x1) {
            if (tap.weight == 0)
                std::memcpy(out + x0, upper.pixels + x0, static_cast<std::size_t>(x1 - x0) * 4);
            else
                BlendSpan(upper.pixels + x0, lower.pixels + x0, tap.weight, out + x0, x1 - x0);
            if (!whole) AddSpan(area_.y + y, area_.x + x0, area_.x + x1);
        };
        if (!whole && comparable_[tap.from] != 0 && comparable_[tap.to] != 0) {
            // The runs of cells that differ; a run goes on over a few cells alike, which cost less to send
            // with it than as a part of their own.
            const uint64_t* a = line_masks_.data() + static_cast<std::size_t>(tap.from) * 2;
            const uint64_t* b = line_masks_.data() + static_cast<std::size_t>(tap.to) * 2;
            const uint64_t mask[2] = {a[0] | b[0], a[1] | b[1]};
            if ((mask[0] | mask[1]) == 0) continue;
            // The changed cells in turn, lowest first; a run ends where more than MaxAlikeInRun alike follow.
            int start = -1, end = -1;
            for (int word = 0; word < 2; ++word) {
                for (uint64_t bits = mask[word]; bits != 0; bits &= bits - 1) {
                    const int c = word * 64 + std::countr_zero(bits);
                    if (start >= 0 && c - end - 1 > MaxAlikeInRun) {
                        draw(cell_first_x_[static_cast<std::size_t>(start)],
                             cell_last_x_[static_cast<std::size_t>(end)]);
                        start = -1;
                    }
                    if (start < 0) start = c;
                    end = c;
                }
            }
            draw(cell_first_x_[static_cast<std::size_t>(start)], cell_last_x_[static_cast<std::size_t>(end)]);
        } else if (whole || changed(tap.from, upper) || changed(tap.to, lower)) {
            draw(0, area_.width);
        }
    }
    // The frame shows the lines now, except where a row of them was left.
    for (std::size_t line = 0; line < PictureHeight; ++line) {
        const WideLine& given = lines[line];
        if (given.pixels == nullptr) continue;
        uint32_t* shown = shown_codes_.data() + line * Codes;
        if (given.codes == nullptr || lost_[line] != 0) {
            shown_valid_[line] = 0;
        } else if (comparable_[line] != 0) {
            const uint64_t* mask = line_masks_.data() + line * 2;
            if ((mask[0] | mask[1]) == 0) continue;
            const int first = mask[0] != 0 ? std::countr_zero(mask[0]) : 64 + std::countr_zero(mask[1]);
            const int last = mask[1] != 0 ? 127 - std::countl_zero(mask[1]) : 63 - std::countl_zero(mask[0]);
            std::memcpy(shown + first, given.codes + first, static_cast<std::size_t>(last - first + 1) * 4);
        } else {
            std::memcpy(shown, given.codes, Codes * 4);
            shown_valid_[line] = 1;
        }
    }
    if (whole) rects_.assign(1, FrameRect{0, 0, frame_width_, frame_height_});
    return rects_;
}

PictureScaler::Rows PictureScaler::Draw(const uint32_t* picture, int first_row, int last_row, bool whole,
                                        uint32_t* frame, std::size_t pitch_pixels, PixelLayout layout)
{
    SetFrame(frame_width_, frame_height_, layout, shape_);
    if (whole) {
        first_row = 0;
        last_row = PictureHeight - 1;
    }
    // A frame row blends two neighbouring lines: the lines next to those that changed are needed too.
    std::vector<WideLine> lines(PictureHeight);
    wide_.resize(static_cast<std::size_t>(PictureHeight) * static_cast<std::size_t>(std::max(area_.width, 0)));
    for (int row = std::max(0, first_row - 1); row <= std::min(PictureHeight - 1, last_row + 1); ++row) {
        uint32_t* wide = wide_.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(area_.width);
        ScaleLine(picture + static_cast<std::size_t>(row) * static_cast<std::size_t>(shape_.dots_wide), wide);
        lines[static_cast<std::size_t>(row)] = {wide, nullptr, row >= first_row && row <= last_row};
    }
    Rows drawn{frame_height_, 0};
    for (const FrameRect& rect : DrawLines(lines.data(), whole, frame, pitch_pixels)) {
        drawn.first = std::min(drawn.first, rect.y);
        drawn.last = std::max(drawn.last, rect.y + rect.height);
    }
    if (drawn.last == 0) drawn.first = 0;
    return drawn;
}
