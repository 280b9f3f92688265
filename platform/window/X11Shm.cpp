#include "platform/window/X11Shm.h"

#include <SDL.h>
#include <SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#endif

#include <bit>
#include <cstring>

namespace {
#if defined(SDL_VIDEO_DRIVER_X11)
Display* display = nullptr;
Window target = 0;
GC gc = nullptr;
XImage* image = nullptr;
XShmSegmentInfo segment{};
int completion = -1;
bool pending = false, unavailable = false;
ShmPixels shown;

// An attach the server refused (a client on another machine, a segment it may not read): SDL's window
// surface then takes over. Only the display thread makes X requests, so the handler is swapped for it.
bool attach_failed = false;
int AttachFailed(Display*, XErrorEvent*)
{
    attach_failed = true;
    return 0;
}

// Shared memory is the local server's alone.
bool LocalServer(Display* x)
{
    const char* name = XDisplayString(x);
    return name != nullptr && (name[0] == ':' || std::strncmp(name, "unix:", 5) == 0);
}

void Drop()
{
    if (image == nullptr) return;
    XShmDetach(display, &segment);
    XSync(display, False);
    image->data = nullptr;  // the segment's, not Xlib's to free
    XDestroyImage(image);
    shmdt(segment.shmaddr);
    image = nullptr;
    pending = false;
}
#endif
}  // namespace

bool ShmFrame(SDL_Window* window, ShmPixels& frame)
{
#if defined(SDL_VIDEO_DRIVER_X11)
    if (unavailable) return false;
    if (display == nullptr) {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11 ||
            !LocalServer(info.info.x11.display) || !XShmQueryExtension(info.info.x11.display)) {
            unavailable = true;
            return false;
        }
        display = info.info.x11.display;
        target = info.info.x11.window;
        gc = XCreateGC(display, target, 0, nullptr);
        XSetGraphicsExposures(display, gc, False);
        completion = XShmGetEventBase(display) + ShmCompletion;
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    }
    // The size SDL keeps from the window's events: asking the server would be a round trip a frame.
    int width = 0, height = 0;
    SDL_GetWindowSize(window, &width, &height);
    if (pending) {
        XSync(display, False);
        pending = false;
    }
    if (image == nullptr || image->width != width || image->height != height) {
        Drop();
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, target, &attributes) == 0) return false;
        image = XShmCreateImage(display, attributes.visual, static_cast<unsigned>(attributes.depth), ZPixmap, nullptr,
                                &segment, static_cast<unsigned>(attributes.width),
                                static_cast<unsigned>(attributes.height));
        if (image == nullptr || image->bits_per_pixel != 32) {
            if (image != nullptr) XDestroyImage(image);
            image = nullptr;
            unavailable = true;
            return false;
        }
        segment.shmid =
            shmget(IPC_PRIVATE, static_cast<std::size_t>(image->bytes_per_line) * image->height, IPC_CREAT | 0600);
        void* memory = segment.shmid >= 0 ? shmat(segment.shmid, nullptr, 0) : reinterpret_cast<void*>(-1);
        if (memory == reinterpret_cast<void*>(-1)) {
            if (segment.shmid >= 0) shmctl(segment.shmid, IPC_RMID, nullptr);
            XDestroyImage(image);
            image = nullptr;
            unavailable = true;
            return false;
        }
        segment.shmaddr = image->data = static_cast<char*>(memory);
        segment.readOnly = False;
        XSync(display, False);
        attach_failed = false;
        auto* before = XSetErrorHandler(AttachFailed);
        XShmAttach(display, &segment);
        XSync(display, False);
        XSetErrorHandler(before);
        shmctl(segment.shmid, IPC_RMID, nullptr);
        if (attach_failed) {
            image->data = nullptr;
            XDestroyImage(image);
            shmdt(memory);
            image = nullptr;
            unavailable = true;
            return false;
        }
        shown.pixels = reinterpret_cast<uint32_t*>(image->data);
        shown.pitch_pixels = image->bytes_per_line / 4;
        shown.width = image->width;
        shown.height = image->height;
        shown.red_shift = std::countr_zero(image->red_mask);
        shown.green_shift = std::countr_zero(image->green_mask);
        shown.blue_shift = std::countr_zero(image->blue_mask);
        frame = shown;
        frame.made = true;
        return true;
    }
    frame = shown;
    frame.made = false;
    return true;
#else
    (void)window;
    (void)frame;
    return false;
#endif
}

void ShmPut(const int* parts, int count)
{
#if defined(SDL_VIDEO_DRIVER_X11)
    if (image == nullptr || count <= 0) return;
    for (int i = 0; i < count; ++i) {
        const int* part = parts + 4 * i;
        XShmPutImage(display, target, gc, image, part[0], part[1], part[0], part[1], static_cast<unsigned>(part[2]),
                     static_cast<unsigned>(part[3]), i + 1 == count ? True : False);
    }
    XFlush(display);
    pending = true;
#else
    (void)parts;
    (void)count;
#endif
}

bool ShmEvent(const SDL_SysWMmsg* message)
{
#if defined(SDL_VIDEO_DRIVER_X11)
    if (message == nullptr || message->subsystem != SDL_SYSWM_X11 || message->msg.x11.event.type != completion)
        return false;
    pending = false;
    return true;
#else
    (void)message;
    return false;
#endif
}

void ShmSettle()
{
#if defined(SDL_VIDEO_DRIVER_X11)
    if (!pending) return;
    XSync(display, False);
    pending = false;
#endif
}

bool ShmPending()
{
#if defined(SDL_VIDEO_DRIVER_X11)
    return pending;
#else
    return false;
#endif
}

void ShmRelease()
{
#if defined(SDL_VIDEO_DRIVER_X11)
    if (display == nullptr) return;
    Drop();
    XFreeGC(display, gc);
    display = nullptr;
#endif
}
