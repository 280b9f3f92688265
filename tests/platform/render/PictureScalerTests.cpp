/*
 * Draws made-up pictures through a PictureScaler into plain pixel buffers and compares the result
 * with areas, colours and blends worked out in the tests. A test builds a picture, sets the frame
 * size, which fixes the area the picture fills, then draws and inspects the frame, with DrawInto
 * joining the last two steps in most tests. Between them they cover the black borders, the
 * sharpness of edges, the arithmetic of blended rows, the order of colours and partial redraws.
 * The partial redraw needs a frame that already holds the earlier picture, since it paints over
 * that one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/render/PictureScaler.h"
#include "platform/render/TextRenderer.h"

namespace {

constexpr uint32_t Red = 0xFF0000, Blue = 0x0000FF, White = 0xFFFFFF;

// Rows follow each other without padding, so the width doubles as the stride handed to the scaler.
// The starting colour 0x123456 is neither black nor a colour the tests expect, so a pixel left
// unpainted is counted as wrong instead of passing for border.
struct Frame {
    int width, height;
    std::vector<uint32_t> pixels;
    Frame(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, 0x123456) {}
    uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// The picture lines first and last are both included, while the frame rows returned run up to but
// not including their last. The whole picture is passed even when few lines changed, as a blended
// row may need an unchanged neighbour. SetFrame runs before a partial redraw too, with the size it
// already had.
PictureScaler::Rows DrawInto(PictureScaler& scaler, Frame& frame, const std::vector<uint32_t>& picture, int first,
                             int last, bool whole, PixelLayout layout = {})
{
    scaler.SetFrame(frame.width, frame.height);
    return scaler.Draw(picture.data(), first, last, whole, frame.pixels.data(), static_cast<std::size_t>(frame.width),
                       layout);
}

TEST(PictureScaler, FillsTheLargest4To3AreaCentredOnBlack)
{
    struct Case {
        int width, height;
        PictureArea area;
    };
    // The side that limits the picture is kept whole and halves are dropped when centring. At 1000
    // x 600 the height limits: 600 x 4 / 3 = 800 wide, leaving 100 on each side. At 700 x 700 the
    // width limits: 525 high, and the 175 left over give y = 87, not 87.5.
    const Case cases[] = {
        {720, 540, {0, 0, 720, 540}},   {1000, 600, {100, 0, 800, 600}},  {700, 700, {0, 87, 700, 525}},
        {1281, 960, {0, 0, 1280, 960}}, {2880, 2160, {0, 0, 2880, 2160}},
    };
    const std::vector<uint32_t> picture(PicturePixels, White);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const PictureArea area = PictureAreaIn(c.width, c.height);
        EXPECT_EQ(area.x, c.area.x);
        EXPECT_EQ(area.y, c.area.y);
        EXPECT_EQ(area.width, c.area.width);
        EXPECT_EQ(area.height, c.area.height);
        Frame frame(c.width, c.height);
        PictureScaler scaler;
        DrawInto(scaler, frame, picture, 0, PictureHeight - 1, true);
        long wrong = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const bool inside = x >= area.x && x < area.x + area.width && y >= area.y && y < area.y + area.height;
                // White blended with white is still white, so the inside must match exactly
                // however the rows fall. Counting mismatches and testing the sum once keeps a
                // failure to one message, where the largest frame has over six million pixels.
                wrong += frame.At(x, y) != (inside ? White : 0u);
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(PictureScaler, SquareDotsGiveThePictureItsOwnProportions)
{
    struct Case {
        int width, height;
        PictureShape shape;
        PictureArea area;
    };
    // With square dots the proportions are the dots across to the 400 lines. In 1000 x 600, 640
    // dots give 600 x 640 / 400 = 960 across and 20 at each side; 720 dots are limited by the
    // width instead, 1000 x 400 / 720 = 555 high, with y = 22.
    const Case cases[] = {
        {1000, 600, {640, true}, {20, 0, 960, 600}},   // 8:5
        {1000, 600, {720, true}, {0, 22, 1000, 555}},  // 9:5
        {1280, 800, {640, true}, {0, 0, 1280, 800}},   // two frame pixels to a dot each way
        {1440, 800, {720, true}, {0, 0, 1440, 800}},
        {1000, 600, {640, false}, {100, 0, 800, 600}},  // 640 dots stretched to 4:3 as the CRT did
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.shape.dots_wide) + (c.shape.square_dots ? " square in " : " 4:3 in ") +
                     std::to_string(c.width) + "x" + std::to_string(c.height));
        const PictureArea area = PictureAreaIn(c.width, c.height, c.shape);
        EXPECT_EQ(area.x, c.area.x);
        EXPECT_EQ(area.y, c.area.y);
        EXPECT_EQ(area.width, c.area.width);
        EXPECT_EQ(area.height, c.area.height);
        // A picture of the shape's width, its last column red: the frame shows it inside the area
        // only, and its right edge reaches the area's.
        std::vector<uint32_t> picture(static_cast<std::size_t>(c.shape.dots_wide) * PictureHeight, White);
        // The start of line y + 1, less one, is the last dot of line y.
        for (int y = 0; y < PictureHeight; ++y) picture[static_cast<std::size_t>(y + 1) * c.shape.dots_wide - 1] = Red;
        Frame frame(c.width, c.height);
        PictureScaler scaler;
        scaler.SetFrame(frame.width, frame.height, {}, c.shape);
        scaler.Draw(picture.data(), 0, PictureHeight - 1, true, frame.pixels.data(),
                    static_cast<std::size_t>(frame.width), {});
        long wrong = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const bool inside = x >= area.x && x < area.x + area.width && y >= area.y && y < area.y + area.height;
                // Inside the area a pixel may be white, red or a blend of both, so the count takes
                // in the border alone.
                if (!inside) wrong += frame.At(x, y) != 0u;
            }
        EXPECT_EQ(wrong, 0);
        // The smallest scale here is 800 / 640 = 1.25 pixels to a dot, so the outermost pixel on
        // either side lies wholly within the first or last dot and must show its colour unmixed.
        EXPECT_EQ(frame.At(area.x, area.y + area.height / 2), White);
        EXPECT_EQ(frame.At(area.x + area.width - 1, area.y + area.height / 2), Red);
    }
    EXPECT_EQ(PictureShapeOf(VgaState{}), (PictureShape{720, false}));
}

TEST(PictureScaler, EdgesBetweenDotsBlendOneFramePixelAtMost)
{
    // Left half red, right half blue; top half of the rows white instead. At 4 x 5.4 a smoothing scaler
    // would blend several pixels at each edge; sharp dots blend one.
    std::vector<uint32_t> picture(PicturePixels);
    for (int y = 0; y < PictureHeight; ++y)
        for (int x = 0; x < PictureWidth; ++x)
            picture[static_cast<std::size_t>(y) * PictureWidth + x] = y < 200 ? White : x < 360 ? Red : Blue;
    for (const int width : {2880, 1080, 960}) {
        SCOPED_TRACE(width);
        // A 4:3 frame leaves no border, whose black would otherwise be counted as a mixed pixel.
        Frame frame(width, width * 3 / 4);
        PictureScaler scaler;
        DrawInto(scaler, frame, picture, 0, PictureHeight - 1, true);
        int mixed_in_row = 0;
        for (int x = 0; x < frame.width; ++x) {
            // The bottom row lies well inside the red and blue half, so white cannot enter it;
            // column 0, further down, meets white and red but no blue.
            const uint32_t c = frame.At(x, frame.height - 1);
            mixed_in_row += c != Red && c != Blue;
        }
        EXPECT_LE(mixed_in_row, 1);
        int mixed_in_column = 0;
        for (int y = 0; y < frame.height; ++y) {
            const uint32_t c = frame.At(0, y);
            mixed_in_column += c != White && c != Red;
        }
        EXPECT_LE(mixed_in_column, 1);
        // Each dot keeps its size within one frame pixel: 360 dots of red make 360 x scale pixels.
        int red = 0;
        for (int x = 0; x < frame.width; ++x) red += frame.At(x, frame.height - 1) == Red;
        // At 2880 across, 360 dots of 4 pixels make 1440, half the width; one pixel either way is
        // allowed for a blended edge.
        EXPECT_NEAR(red, frame.width / 2.0, 1);
    }
}

TEST(PictureScaler, ABlendedRowMixesEachDotOfItsTwoLinesByOneWeight)
{
    // At 720 across no column blends, so frame row y is lines a and b mixed dot by dot by one weight,
    // w / 256 of b. Every dot of a line differs, so a mix that took a dot from a neighbour, or lost a
    // bit, shows.
    std::vector<uint32_t> picture(PicturePixels);
    for (int y = 0; y < PictureHeight; ++y)
        for (int x = 0; x < PictureWidth; ++x)
            picture[static_cast<std::size_t>(y) * PictureWidth + x] =
                static_cast<uint32_t>((x * 7 + y * 13) & 0xFF) << 16 | static_cast<uint32_t>((x * 3 + y) & 0xFF) << 8 |
                static_cast<uint32_t>((255 - x + y * 5) & 0xFF);
    // Each channel is mixed by itself and rounded down, so nothing carries into its neighbour. For
    // 0x10 and 0x20 at weight 128, (16 x 128 + 32 x 128) >> 8 = 24, or 0x18. Weight 0 gives a back
    // unchanged.
    auto mix = [](uint32_t a, uint32_t b, unsigned w) {
        uint32_t out = 0;
        for (int shift = 0; shift < 24; shift += 8)
            out |= (((a >> shift & 0xFF) * (256 - w) + (b >> shift & 0xFF) * w) >> 8) << shift;
        return out;
    };
    Frame frame(720, 540);
    PictureScaler scaler;
    DrawInto(scaler, frame, picture, 0, PictureHeight - 1, true);
    int blended = 0;
    for (int y = 0; y < frame.height; ++y) {
        // The two neighbouring lines and the weight that give its first dots.
        const int near = y * PictureHeight / frame.height;
        const uint32_t *upper = nullptr, *lower = nullptr;
        int weight = -1;
        // The weights are found by trial, so the test doesn't depend on how the scaler places its
        // rows, beyond two lines either way of the proportional position. Both loops stop at the
        // first fit, which leaves upper and lower pointing at the lines that gave it. Past the
        // last line there is no neighbour, so that line is paired with itself.
        for (int line = std::max(0, near - 2); line <= std::min(PictureHeight - 1, near + 2) && weight < 0; ++line)
            for (unsigned w = 0; w < 256 && weight < 0; ++w) {
                upper = picture.data() + static_cast<std::size_t>(line) * PictureWidth;
                lower = picture.data() + static_cast<std::size_t>(std::min(PictureHeight - 1, line + 1)) * PictureWidth;
                bool fits = true;
                // The first 48 dots are enough to choose the weight cheaply; the loop further down
                // then holds all 720 to it.
                for (int x = 0; x < 48 && fits; ++x) fits = mix(upper[x], lower[x], w) == frame.At(x, y);
                if (fits) weight = static_cast<int>(w);
            }
        ASSERT_GE(weight, 0) << "row " << y;
        blended += weight != 0;
        for (int x = 0; x < frame.width; ++x)
            ASSERT_EQ(frame.At(x, y), mix(upper[x], lower[x], static_cast<unsigned>(weight))) << x << "," << y;
    }
    // A plain copied line fits with weight 0, so a scaler that never blended would pass the checks
    // above. More than 135 of the 540 rows must be real mixes.
    EXPECT_GT(blended, frame.height / 4);
}

TEST(PictureScaler, RedrawingChangedRowsGivesTheWholePicture)
{
    std::vector<uint32_t> before(PicturePixels);
    // The multiplier is odd, so the low 24 bits differ for every dot of the picture, and a row
    // redrawn from the wrong line or dot can't match by chance.
    for (std::size_t i = 0; i < before.size(); ++i) before[i] = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF;
    struct Size {
        int width, height;
    };
    // Rows 100-115 and 101-116 changed (a cursor cell), at sizes whose blended rows fall differently.
    for (const Size size : {Size{1000, 600}, Size{1080, 810}, Size{700, 700}, Size{2880, 2160}}) {
        for (const int first : {100, 101}) {
            SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " from row " +
                         std::to_string(first));
            const int last = first + 15;
            std::vector<uint32_t> after = before;
            for (int y = first; y <= last; ++y)
                for (int x = 40; x < 49; ++x) after[static_cast<std::size_t>(y) * PictureWidth + x] = White;

            Frame drawn(size.width, size.height), fresh(size.width, size.height);
            PictureScaler scaler, other;
            DrawInto(scaler, drawn, before, 0, PictureHeight - 1, true);
            // Kept from before the partial redraw, to tell which frame rows it really altered.
            const Frame old = drawn;
            const PictureScaler::Rows rows = DrawInto(scaler, drawn, after, first, last, false);
            DrawInto(other, fresh, after, 0, PictureHeight - 1, true);
            EXPECT_EQ(drawn.pixels, fresh.pixels);
            // The rows reported cover every change and stay near the rows that changed.
            for (int y = 0; y < drawn.height; ++y) {
                bool changed = false;
                for (int x = 0; x < drawn.width; ++x) changed = changed || drawn.At(x, y) != old.At(x, y);
                if (changed) {
                    EXPECT_TRUE(y >= rows.first && y < rows.last) << y;
                }
            }
            const PictureArea area = PictureAreaIn(size.width, size.height);
            EXPECT_GE(rows.first, area.y + (first - 1) * area.height / PictureHeight);
            EXPECT_LE(rows.last, area.y + (last + 2) * area.height / PictureHeight + 1);
        }
    }
}

TEST(PictureScaler, PutsTheColoursWhereTheFrameWantsThem)
{
    const std::vector<uint32_t> picture(PicturePixels, 0x112233);
    Frame frame(720, 540);
    PictureScaler scaler;
    // The three numbers act as the shifts of red, green and blue: 0x11 goes to bit 0, 0x22 to bit
    // 8 and 0x33 to bit 16, which makes 0x332211.
    DrawInto(scaler, frame, picture, 0, PictureHeight - 1, true, PixelLayout{0, 8, 16});
    EXPECT_EQ(frame.At(10, 10), 0x332211u);
}

}  // namespace
