// The socket of the X connection behind an SDL window, kept apart so that Xlib's names stay out of the
// back-end's own file.
#pragma once

struct SDL_Window;

// -1 when the window is not on X11.
int X11ConnectionFd(SDL_Window* window);
