// The X connection behind an SDL window, kept apart so that Xlib's names stay out of the back-end's
// own file.
#pragma once

struct SDL_Window;

// The connection's socket; -1 when the window is not on X11.
int X11ConnectionFd(SDL_Window* window);

// Whether the X server offers direct rendering (DRI2 or DRI3), the way a GPU draws for its clients:
// 1 yes, 0 no (a virtual server such as Xvfb, or one without a GPU), -1 the window is not on X11.
int X11DirectRendering(SDL_Window* window);

// When the X server goes away (it stopped, the session ended), Xlib would end the process at once; `lost`
// is called instead, on the thread that found out, and that thread then never returns.
void OnX11ConnectionLost(void (*lost)());
