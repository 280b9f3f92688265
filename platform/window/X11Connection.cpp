#include "platform/window/X11Connection.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <unistd.h>

#include <initializer_list>

namespace {

void (*when_lost)() = nullptr;

[[noreturn]] int ConnectionLost(Display*)
{
    if (when_lost != nullptr) when_lost();
    // Returning would let Xlib end the process before the program's exit chain has run.
    for (;;) pause();
}

}  // namespace

int X11ConnectionFd(SDL_Window* window)
{
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11)
        return ConnectionNumber(info.info.x11.display);
#endif
    (void)window;
    return -1;
}

int X11DirectRendering(SDL_Window* window)
{
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
        int opcode = 0, event = 0, error = 0;
        for (const char* extension : {"DRI3", "DRI2"})
            if (XQueryExtension(info.info.x11.display, extension, &opcode, &event, &error)) return 1;
        return 0;
    }
#endif
    (void)window;
    return -1;
}

void OnX11ConnectionLost(void (*lost)())
{
    when_lost = lost;
#if defined(SDL_VIDEO_DRIVER_X11)
    XSetIOErrorHandler(ConnectionLost);
#endif
}
