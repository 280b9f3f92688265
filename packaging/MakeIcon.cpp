// Build step: the desktop icon, cut from the program's own title screen as the VGA draws it: the setting
// sun over the sea below the name.
//   kelvane-icon OUT.png SIZE
// VGA dots are taller than wide (720 x 400 on a 4:3 screen), so the cut is 1.35 times as wide as it is
// high in dots to look square; each icon pixel is the average of the dots it covers.
#include <cstdio>
#include <cstdlib>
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

}  // namespace

int main(int argc, char** argv)
{
    const int size = argc == 3 ? std::atoi(argv[2]) : 0;
    if (size < 16 || size > 512) {
        std::fprintf(stderr, "usage: kelvane-icon OUT.png SIZE (16 to 512)\n");
        return 2;
    }
    headless::Install();  // mode 3 as the BIOS leaves it: the default palette
    ShowScreenImage(TitleScreen);
    const std::vector<uint8_t> picture = RenderScreen(0);

    std::vector<uint8_t> icon(static_cast<std::size_t>(size) * size * 3);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            unsigned sum[3] = {0, 0, 0};
            for (int sy = 0; sy < Samples; ++sy)
                for (int sx = 0; sx < Samples; ++sx) {
                    const int px = CutLeft + (x * Samples + sx) * CutWidth / (size * Samples);
                    const int py = CutTop + (y * Samples + sy) * CutHeight / (size * Samples);
                    const uint8_t* dot = &picture[(static_cast<std::size_t>(py) * PictureWidth + px) * 3];
                    for (int c = 0; c < 3; ++c) sum[c] += dot[c];
                }
            uint8_t* out = &icon[(static_cast<std::size_t>(y) * size + x) * 3];
            for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>((sum[c] + Samples * Samples / 2) / (Samples * Samples));
        }
    if (!WritePng(argv[1], icon.data(), size, size)) {
        std::fprintf(stderr, "kelvane-icon: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
