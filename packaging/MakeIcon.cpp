// Build step: the program's icon, cut from its own title screen as the VGA draws it: the setting sun
// over the sea below the name, on a square with rounded corners.
//   kelvane-icon OUT.png SIZE        the desktop's icon, an RGBA PNG
//   kelvane-icon --source OUT.cpp SIZE   the same pixels as the table the window shows as its icon
// VGA dots are taller than wide (720 x 400 on a 4:3 screen), so the cut is 1.35 times as wide as it is
// high in dots to look square; each icon pixel is the average of the dots it covers, and its alpha the
// share of it that lies inside the rounded square.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/headless/Headless.h"
#include "platform/render/TextRenderer.h"
#include "screen/Screen.h"
#include "screen/ScreenImages.h"

namespace {

// The sun, in dots of the 720 x 400 picture.
constexpr int CutLeft = 225, CutTop = 144, CutWidth = 270, CutHeight = 200;

// Samples per icon pixel and axis; enough that every covered dot counts at the sizes an icon has.
constexpr int Samples = 16;

// Whether a point of the icon (in units of the icon's side, 0 to 1) is inside the square with corners
// rounded by an eighth of the side.
bool InsideRoundedSquare(double x, double y)
{
    constexpr double radius = 0.125;
    const double dx = x < radius ? radius - x : (x > 1 - radius ? x - (1 - radius) : 0);
    const double dy = y < radius ? radius - y : (y > 1 - radius ? y - (1 - radius) : 0);
    return dx * dx + dy * dy <= radius * radius;
}

std::vector<uint8_t> DrawIcon(int size)
{
    headless::Install();  // mode 3 as the BIOS leaves it: the default palette
    ShowScreenImage(TitleScreen);
    const std::vector<uint8_t> picture = RenderScreen(0);

    std::vector<uint8_t> icon(static_cast<std::size_t>(size) * size * 4);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            unsigned sum[3] = {0, 0, 0};
            unsigned inside = 0;
            for (int sy = 0; sy < Samples; ++sy)
                for (int sx = 0; sx < Samples; ++sx) {
                    const int px = CutLeft + (x * Samples + sx) * CutWidth / (size * Samples);
                    const int py = CutTop + (y * Samples + sy) * CutHeight / (size * Samples);
                    const uint8_t* dot = &picture[(static_cast<std::size_t>(py) * PictureWidth + px) * 3];
                    for (int c = 0; c < 3; ++c) sum[c] += dot[c];
                    if (InsideRoundedSquare((x * Samples + sx + 0.5) / (size * Samples),
                                            (y * Samples + sy + 0.5) / (size * Samples)))
                        ++inside;
                }
            uint8_t* out = &icon[(static_cast<std::size_t>(y) * size + x) * 4];
            constexpr unsigned count = Samples * Samples;
            for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>((sum[c] + count / 2) / count);
            out[3] = static_cast<uint8_t>((inside * 255 + count / 2) / count);
        }
    return icon;
}

bool WriteRgbaPng(const char* path, const std::vector<uint8_t>& rgba, int size)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(size);
    image.height = static_cast<png_uint_32>(size);
    image.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&image, path, 0, rgba.data(), 0, nullptr) != 0;
}

bool WriteSource(const char* path, const std::vector<uint8_t>& rgba, int size)
{
    std::FILE* out = std::fopen(path, "w");
    if (out == nullptr) return false;
    std::fprintf(out,
                 "// Drawn by kelvane-icon from the title screen: %d x %d pixels of red, green, blue and alpha.\n"
                 "#include \"packaging/WindowIcon.h\"\n\n"
                 "static_assert(WindowIconSize == %d);\n"
                 "const uint8_t WindowIconPixels[%zu] = {",
                 size, size, size, rgba.size());
    for (std::size_t i = 0; i < rgba.size(); ++i) std::fprintf(out, "%s%u,", i % 16 == 0 ? "\n    " : " ", rgba[i]);
    std::fputs("\n};\n", out);
    const bool written = std::ferror(out) == 0;
    return std::fclose(out) == 0 && written;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool source = argc == 4 && std::strcmp(argv[1], "--source") == 0;
    const int first = source ? 2 : 1;
    const int size = argc == first + 2 ? std::atoi(argv[first + 1]) : 0;
    if (size < 16 || size > 512) {
        std::fprintf(stderr, "usage: kelvane-icon [--source] OUT SIZE (16 to 512)\n");
        return 2;
    }
    const std::vector<uint8_t> icon = DrawIcon(size);
    const char* path = argv[first];
    if (!(source ? WriteSource(path, icon, size) : WriteRgbaPng(path, icon, size))) {
        std::fprintf(stderr, "kelvane-icon: cannot write %s\n", path);
        std::remove(path);
        return 1;
    }
    return 0;
}
