// The window's own pixels put straight to the X server through shared memory of the window's own, where
// the window is on X11 and its pixels are 32-bit: each picture goes with a completion event that the
// display thread takes with its next events, so that presenting waits for no round trip.
#pragma once

#include <cstdint>

struct SDL_Window;
struct SDL_SysWMmsg;

struct ShmPixels {
    uint32_t* pixels = nullptr;
    int pitch_pixels = 0, width = 0, height = 0;
    int red_shift = 16, green_shift = 8, blue_shift = 0;
    bool made = false;  // new: nothing of it was shown
};

// The shared pixels at the window's size (made anew when it changed); false: not to be had, SDL's
// window surface is the way. Waits for the last picture's completion first, if it has not come.
bool ShmFrame(SDL_Window* window, ShmPixels& frame);
// The parts (x, y, width, height each) to the window.
void ShmPut(const int* parts, int count);
// An event of the window's: true when it was the last picture's completion.
bool ShmEvent(const SDL_SysWMmsg* message);
// A picture was put and its completion has not come: the X connection need not wake the thread for it.
bool ShmPending();
// The completion did not come in time (a window that shows nothing): waited for with a round trip.
void ShmSettle();
void ShmRelease();
