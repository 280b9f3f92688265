// The VGA's picture of the emulated text screen: 720 x 400 dots, as mode 3 scans the text memory out
// through the CRT controller, the attribute controller and the DAC. Pure: it reads the machine state it
// is given and owns none; the window and headless back-ends, the tests and tools all draw through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/VgaReader.h"

constexpr int CellWidth = 9;
constexpr int CellHeight = CellScanLines;
constexpr int PictureWidth = ScreenColumns * CellWidth;  // 720
constexpr int PictureHeight = ScreenRows * CellHeight;   // 400
constexpr std::size_t PicturePixels = static_cast<std::size_t>(PictureWidth) * PictureHeight;
constexpr std::size_t PictureBytes = PicturePixels * 3;

// What a picture depended on besides the state: a still screen needs drawing again only when a blink
// phase that it shows turns.
struct PictureUse {
    bool character_blink = false;  // a blinking cell is on the screen
    bool cursor = false;           // the cursor is on the screen with at least one scan line
};

// Draws frame `frame` into rgb (PictureBytes: rows top down, red, green, blue a dot).
PictureUse RenderPicture(const TextCells& cells, const VgaState& vga, uint64_t frame, uint8_t* rgb);
// The same picture as 720 x 400 pixels 0x00RRGGBB, the form displays take.
PictureUse RenderPictureXrgb(const TextCells& cells, const VgaState& vga, uint64_t frame, uint32_t* pixels);
// The machine as it stands, in the frame the clock is in.
std::vector<uint8_t> RenderScreen();
std::vector<uint8_t> RenderScreen(uint64_t frame);

// PNG files of pictures (8-bit RGB). False, with nothing left behind, when the file cannot be written.
bool WritePng(const std::string& path, const uint8_t* rgb, int width, int height);
bool WriteScreenPng(const std::string& path, uint64_t frame);
bool WriteScreenPng(const std::string& path);  // the frame the clock is in
// Reads a PNG file as 8-bit RGB; false when it is not one.
bool ReadPng(const std::string& path, std::vector<uint8_t>& rgb, int& width, int& height);
