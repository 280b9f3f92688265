// The icon the window shows in its title bar and task switcher: the desktop icon's pixels at one size,
// generated at build time by kelvane-icon.
#pragma once

#include <cstdint>

constexpr int WindowIconSize = 64;
// Row by row from the top, each pixel red, green, blue, alpha.
extern const uint8_t WindowIconPixels[WindowIconSize * WindowIconSize * 4];
