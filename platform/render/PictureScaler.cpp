#include "platform/render/PictureScaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/render/TextRenderer.h"

namespace {

uint32_t Blend(uint32_t a, uint32_t b, uint32_t weight)
{
    if (weight == 0) return a;
    const uint32_t keep = 256 - weight;
    const uint32_t red_blue = (((a & 0xFF00FFu) * keep + (b & 0xFF00FFu) * weight) >> 8) & 0xFF00FFu;
    const uint32_t green = (((a & 0x00FF00u) * keep + (b & 0x00FF00u) * weight) >> 8) & 0x00FF00u;
    return red_blue | green;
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

PictureArea PictureAreaIn(int frame_width, int frame_height)
{
    PictureArea area;
    if (static_cast<int64_t>(frame_width) * 3 > static_cast<int64_t>(frame_height) * 4) {
        area.height = frame_height;
        area.width = frame_height * 4 / 3;
    } else {
        area.width = frame_width;
        area.height = frame_width * 3 / 4;
    }
    area.x = (frame_width - area.width) / 2;
    area.y = (frame_height - area.height) / 2;
    return area;
}

void PictureScaler::SetFrame(int width, int height)
{
    if (width == frame_width_ && height == frame_height_) return;
    frame_width_ = width;
    frame_height_ = height;
    area_ = PictureAreaIn(width, height);
    std::vector<uint16_t> from, to, weight;
    MakeTaps(PictureWidth, area_.width, from, to, weight);
    columns_.resize(from.size());
    for (std::size_t i = 0; i < from.size(); ++i) columns_[i] = {from[i], to[i], weight[i]};
    MakeTaps(PictureHeight, area_.height, from, to, weight);
    rows_.resize(from.size());
    for (std::size_t i = 0; i < from.size(); ++i) rows_[i] = {from[i], to[i], weight[i]};
    wide_.assign(static_cast<std::size_t>(PictureHeight) * static_cast<std::size_t>(area_.width), 0);
    wide_stamp_.assign(PictureHeight, 0);
    stamp_ = 0;
}

const uint32_t* PictureScaler::WideRow(const uint32_t* picture, int row)
{
    uint32_t* wide = wide_.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(area_.width);
    if (wide_stamp_[static_cast<std::size_t>(row)] == stamp_) return wide;
    wide_stamp_[static_cast<std::size_t>(row)] = stamp_;
    const uint32_t* line = picture + static_cast<std::size_t>(row) * PictureWidth;
    for (std::size_t x = 0; x < columns_.size(); ++x) {
        const Tap& tap = columns_[x];
        wide[x] = tap.weight == 0 ? line[tap.from] : Blend(line[tap.from], line[tap.to], tap.weight);
    }
    return wide;
}

PictureScaler::Rows PictureScaler::Draw(const uint32_t* picture, int first_row, int last_row, bool whole, uint32_t* frame,
                                        std::size_t pitch_pixels, PixelLayout layout)
{
    Rows drawn;
    if (area_.width <= 0 || area_.height <= 0) return drawn;
    if (++stamp_ == 0) {
        std::fill(wide_stamp_.begin(), wide_stamp_.end(), 0);
        stamp_ = 1;
    }
    const bool native = layout.red_shift == 16 && layout.green_shift == 8 && layout.blue_shift == 0;
    auto frame_row = [&](int y) { return frame + static_cast<std::size_t>(y) * pitch_pixels; };

    if (whole) {
        for (int y = 0; y < frame_height_; ++y) std::memset(frame_row(y), 0, static_cast<std::size_t>(frame_width_) * 4);
        first_row = 0;
        last_row = PictureHeight - 1;
    }
    drawn.first = frame_height_;
    for (int y = 0; y < area_.height; ++y) {
        const Tap& tap = rows_[static_cast<std::size_t>(y)];
        if (tap.to < first_row || tap.from > last_row) continue;
        uint32_t* out = frame_row(area_.y + y) + area_.x;
        const uint32_t* upper = WideRow(picture, tap.from);
        if (tap.weight == 0 && native) {
            std::memcpy(out, upper, static_cast<std::size_t>(area_.width) * 4);
        } else {
            const uint32_t* lower = tap.weight != 0 ? WideRow(picture, tap.to) : upper;
            for (int x = 0; x < area_.width; ++x) {
                const uint32_t c = Blend(upper[x], lower[x], tap.weight);
                out[x] = native ? c
                                : (c >> 16 & 0xFFu) << layout.red_shift | (c >> 8 & 0xFFu) << layout.green_shift |
                                      (c & 0xFFu) << layout.blue_shift;
            }
        }
        drawn.first = std::min(drawn.first, area_.y + y);
        drawn.last = area_.y + y + 1;
    }
    if (whole) {
        drawn.first = 0;
        drawn.last = frame_height_;
    }
    if (drawn.last == 0) drawn.first = 0;
    return drawn;
}
