// The window's display thread: opens the window, takes its events, makes the picture and presents it.
#include <SDL.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/QuietStandardError.h"
#include "platform/Signals.h"
#include "platform/render/PictureScaler.h"
#include "platform/render/TextPage.h"
#include "platform/render/TextRenderer.h"
#include "platform/window/KeyMap.h"
#include "platform/window/Window.h"
#include "platform/window/WindowPresent.h"
#include "platform/window/WindowShared.h"
#include "platform/window/X11Connection.h"
#include "platform/window/X11Shm.h"

namespace window_threads {
namespace {

// SDL's video started on a display somebody sees; false with why otherwise. SDL falls back to drivers
// that draw nowhere (offscreen, dummy) where there is no display: a window nobody can see would take no
// keys either, so those count as none. The caller quits the video subsystem either way.
bool StartVideo(std::string& why)
{
    // The program has its own signal handlers; SDL must not take them over.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    bool started = false;
    {
        QuietStandardError quiet;
        started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    }
    const char* driver = started ? SDL_GetCurrentVideoDriver() : nullptr;
    if (driver == nullptr) {
        why = "no X server or Wayland compositor answers";
        return false;
    }
    for (const char* nowhere : {"offscreen", "dummy"})
        if (std::strcmp(driver, nowhere) == 0) {
            why = std::string("SDL's video fell to its ") + nowhere +
                  " driver, which shows nothing (no X server or Wayland compositor answers, or SDL_VIDEODRIVER "
                  "asks for it)";
            return false;
        }
    return true;
}

// The first window that shows the picture at a comfortable size on this desktop, 4:3.
void DefaultWindowSize(int& width, int& height)
{
    SDL_Rect usable{0, 0, 1024, 768};
    SDL_GetDisplayUsableBounds(0, &usable);
    for (int w : {1440, 1280, 1200, 1080, 960, 800, 720, 640}) {
        width = w;
        height = w * 3 / 4;
        if (width <= usable.w * 9 / 10 && height <= usable.h * 9 / 10) return;
    }
}

void ToggleFullScreen(Display& display)
{
    const bool full = (SDL_GetWindowFlags(display.window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(display.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    SDL_ShowCursor(full ? SDL_ENABLE : SDL_DISABLE);
}

// The renderer is SDL's software one, or OpenGL drawn by the CPU.
bool SoftwareRenderer(SDL_Renderer* renderer, std::string& name)
{
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(renderer, &info);
    name = info.name != nullptr ? info.name : "";
    if (name == "software") return true;
    if (name.rfind("opengl", 0) != 0) return false;
    using GetString = const unsigned char* (*)(unsigned);
    constexpr unsigned GlRenderer = 0x1F01;
    const auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* gl = get_string != nullptr ? get_string(GlRenderer) : nullptr;
    if (gl == nullptr) return false;
    const std::string text = reinterpret_cast<const char*>(gl);
    name += " (" + text + ")";
    for (const char* cpu : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"})
        if (text.find(cpu) != std::string::npos) return true;
    return false;
}

// Given before the window opens; the pixels stay the caller's.
const uint8_t* icon_pixels = nullptr;
int icon_size = 0;

// On X11 SDL hands the icon to the window manager as _NET_WM_ICON. It is set on the window that is
// finally shown, since making the renderer may replace the first one.
void ShowIcon(SDL_Window* window)
{
    if (icon_pixels == nullptr) return;
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(icon_pixels), icon_size, icon_size, 32,
                                                           icon_size * 4, SDL_PIXELFORMAT_RGBA32);
    if (icon == nullptr) return;  // a window without its icon still works
    SDL_SetWindowIcon(window, icon);
    SDL_FreeSurface(icon);
}

bool OpenDisplay(Display& display, std::string& failure)
{
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // The window's own pixels go to the display directly, not through another renderer.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (!StartVideo(failure)) return false;
    int width = 0, height = 0;
    DefaultWindowSize(width, height);
    // Hidden until the way of drawing is settled: SDL replaces the window by another to give it OpenGL.
    display.window = SDL_CreateWindow("Kelvane", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                      SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
    if (display.window == nullptr) {
        failure = SDL_GetError();
        return false;
    }
    SDL_SetWindowMinimumSize(display.window, PictureWidth / 2, PictureWidth * 3 / 8);
    // SDL's renderers draw through OpenGL, whose libraries alone take tens of megabytes (a CPU rasteriser
    // most of all), so they are tried only where a GPU can draw: an X server that offers direct rendering,
    // or another video system. The user may choose one himself (SDL_RENDER_DRIVER).
    const bool chosen = SDL_GetHint(SDL_HINT_RENDER_DRIVER) != nullptr;
    if (chosen || X11DirectRendering(display.window) != 0) {
        // Presenting waits for the display's refresh, so a picture never tears.
        display.renderer =
            SDL_CreateRenderer(display.window, -1, SDL_RENDERER_PRESENTVSYNC | SDL_RENDERER_TARGETTEXTURE);
    }
    std::string name;
    // Unless chosen, a renderer the CPU draws for gives way to our own pixels.
    if (display.renderer != nullptr && SoftwareRenderer(display.renderer, name) && !chosen) {
        SDL_DestroyRenderer(display.renderer);
        display.renderer = nullptr;
    }
    // The window's own pixels are 32-bit; on a display of other pixels SDL's software renderer draws,
    // converting the picture as it copies it.
    if (display.renderer != nullptr) {
        display.texture = SDL_CreateTexture(display.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                            PictureWidth, PictureHeight);
        if (display.texture == nullptr) {
            failure = SDL_GetError();
            return false;
        }
        SDL_SetTextureScaleMode(display.texture, SDL_ScaleModeNearest);
    } else {
        SDL_Surface* surface = SDL_GetWindowSurface(display.window);
        if (surface == nullptr) {
            // An 8-bit display with a colour table: SDL makes no window pixels of any of its visuals.
            const Uint32 pixels = SDL_GetWindowPixelFormat(display.window);
            failure = std::string("the display's pixels are ") + SDL_GetPixelFormatName(pixels) +
                      ", which SDL cannot draw (" + SDL_GetError() + ")";
            return false;
        }
        name = "own pixels" + (name.empty() ? std::string() : ", not " + name);
        if (!EightBitColours(surface->format->format))
            name += std::string(" through ") + SDL_GetPixelFormatName(surface->format->format);
    }
    ShowIcon(display.window);
    SetX11Window(X11WindowId(display.window));
    SDL_ShowWindow(display.window);
    std::lock_guard lock(shared.mutex);
    std::snprintf(shared.stats.renderer, sizeof shared.stats.renderer, "%s", name.c_str());
    return true;
}

void CloseDisplay(Display& display)
{
    ShmRelease();
    SDL_FreeSurface(display.shadow);
    if (display.scaled != nullptr) SDL_DestroyTexture(display.scaled);
    if (display.texture != nullptr) SDL_DestroyTexture(display.texture);
    if (display.renderer != nullptr) SDL_DestroyRenderer(display.renderer);
    if (display.window != nullptr) SDL_DestroyWindow(display.window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
}

// The milliseconds until the next blink phase that the picture shows turns; -1: none to wait for.
int MsUntilBlinkTurns(const PictureUse& use, int64_t now_us)
{
    if (!use.character_blink && !use.cursor) return -1;
    const int64_t at = NextBlinkTurnUs(now_us, use.cursor);
    return static_cast<int>(std::max<int64_t>(1, (at - now_us + 999) / 1000));
}

// Until the X connection brings events, the program a new screen, or the timeout (ms, -1: none) passes.
void SleepUntilSomethingHappens(int x11_fd, int timeout_ms)
{
    // Presenting may have read events into Xlib's queue, where the socket no longer shows them.
    SDL_PumpEvents();
    if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) return;
    if (x11_fd < 0) {
        // Another video system: look again at the program's screen often enough for its frames.
        SDL_WaitEventTimeout(nullptr, timeout_ms < 0 ? 5 : std::min(timeout_ms, 5));
    } else {
        // While a picture's completion is on its way, only the program's next screen (or a short time)
        // wakes the thread: the completion and any keys are taken with the next turn's events.
        pollfd fds[2] = {{wake_fd, POLLIN, 0}, {x11_fd, POLLIN, 0}};
        if (ShmPending()) {
            if (poll(fds, 1, timeout_ms < 0 ? 20 : std::min(timeout_ms, 20)) == 0) ShmSettle();
        } else {
            poll(fds, 2, timeout_ms);
        }
    }
    uint64_t count = 0;
    while (read(wake_fd, &count, sizeof count) > 0) {}
}

// The display went away under the program: it ends through its exit chain as after a hangup, while
// this thread, inside Xlib, waits for the end. Lost while the window opened, no window opens.
void DisplayLost()
{
    display_lost = true;
    RequestEnd(128 + SIGHUP);
    {
        std::lock_guard lock(shared.mutex);
        if (!shared.ready) {
            shared.ready = true;
            shared.failure = "the X server went away";
        }
    }
    shared.changed.notify_all();
}

// A request on the window failed; this thread, inside Xlib, goes on. A window destroyed from outside is
// closed as far as the program is concerned: it ends as when the user closes it. Any other failure ends
// it too, with exit code 1 and what failed, since the window can no longer be trusted to show it.
void WindowFailed(const X11Failure& failure)
{
    if (window_failed.exchange(true)) return;
    {
        std::lock_guard lock(shared.mutex);
        shared.closed = true;
        if (!failure.window_gone) shared.broken = failure.text;
    }
    shared.changed.notify_all();
}

// What the display thread's loop keeps from one turn to the next.
struct Showing {
    KeyInput input;
    std::vector<BiosKey> keys;  // typed since the last hand-over
    ScreenSnapshot screen;      // the program's screen being shown
    uint64_t shown_version = 0;
    PictureUse use;  // what of the screen blinks
    uint64_t shown_frame = 0;
    bool render = true;   // the picture needs making anew
    bool present = true;  // the window needs its picture again
    std::string caption;  // the title's line after the program's name, and whether it is new
    bool caption_changed = false;
};

// The window's events since the last turn: keys typed, full screen asked for, the picture wanted again.
// True when the window was closed.
bool TakeEvents(Display& display, Showing& showing)
{
    SDL_Event event;
    bool closed = false;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
        case SDL_KEYDOWN:
            if (showing.input.KeyDown(event.key.keysym.sym, event.key.keysym.mod, showing.keys))
                ToggleFullScreen(display);
            break;
        case SDL_TEXTINPUT: showing.input.Text(event.text.text, showing.keys); break;
        case SDL_QUIT: closed = true; break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                closed = true;
            } else {
                // Exposed, resized, shown: the window needs its picture again, a new size all of it.
                showing.present = true;
                if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) display.whole = true;
            }
            break;
        case SDL_SYSWMEVENT: ShmEvent(event.syswm.msg); break;
        case SDL_RENDER_TARGETS_RESET:
        case SDL_RENDER_DEVICE_RESET: showing.present = true; break;
        default: break;
        }
    }
    showing.input.Flush(showing.keys);
    return closed;
}

// The keys and a close go to the program, its latest screen comes from it. True when the program is
// done with the display.
bool TradeWithProgram(Showing& showing, bool closed)
{
    bool quit = false;
    {
        std::lock_guard lock(shared.mutex);
        if (shared.caption_changed) {
            showing.caption = shared.caption;
            showing.caption_changed = true;
            shared.caption_changed = false;
        }
        for (const BiosKey& key : showing.keys) shared.keys.push_back(key);
        shared.closed = shared.closed || closed;
        quit = shared.quit;
        if (shared.screen_version != showing.shown_version) {
            CopyScreen(showing.screen, shared.screen);
            showing.shown_version = shared.screen_version;
            showing.render = true;
        }
    }
    if (!showing.keys.empty() || closed) shared.changed.notify_all();
    showing.keys.clear();
    return quit;
}

// The picture made anew when the screen changed or a blink phase it shows turned. True when it was.
bool UpdatePicture(Display& display, Showing& showing)
{
    const uint64_t frame = FrameAt(MonotonicUs());
    const PictureUse& use = showing.use;
    if ((use.character_blink && CharacterBlinkVisible(frame) != CharacterBlinkVisible(showing.shown_frame)) ||
        (use.cursor && CursorBlinkVisible(frame) != CursorBlinkVisible(showing.shown_frame)))
        showing.render = true;
    if (!showing.render) return false;
    showing.shown_frame = frame;
    if (display.renderer != nullptr) {
        display.picture.resize(PicturePixels);
        showing.use = RenderPictureXrgb(showing.screen.Cells(), showing.screen.vga, frame, display.picture.data());
        const SDL_Rect dots{0, 0, PictureWidthOf(showing.screen.vga), PictureHeight};
        SDL_UpdateTexture(display.texture, &dots, display.picture.data(), dots.w * 4);
    }
    showing.present = true;
    showing.render = false;
    return true;
}

// Opens the window and tells the program whether it did. False: no window, and the thread returns.
bool OpenAndTell(Display& display)
{
    std::string failure;
    bool opened = OpenDisplay(display, failure);
    if (opened && window_failed) {
        opened = false;
        std::lock_guard lock(shared.mutex);
        failure = shared.broken.empty() ? "the window was destroyed as it opened" : shared.broken;
    }
    {
        std::lock_guard lock(shared.mutex);
        shared.ready = true;
        shared.failure = opened ? "" : (failure.empty() ? "no window" : failure);
    }
    shared.changed.notify_all();
    return opened;
}

}  // namespace

void DisplayMain()
{
    // Signals are for the program's thread, which sleeps where they can wake it.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);

    // Before SDL's video starts, whose own handler then hands errors on to these.
    HandleX11Errors(WindowFailed, DisplayLost);
    Display display;
    if (!OpenAndTell(display)) {
        CloseDisplay(display);
        return;
    }

    Showing showing;
    const int x11_fd = X11ConnectionFd(display.window);
    for (;;) {
        const bool closed = TakeEvents(display, showing);
        // A window that failed takes no more requests: it may be gone already.
        const bool failed = window_failed;
        if (closed && !failed) SDL_HideWindow(display.window);
        if (TradeWithProgram(showing, closed)) break;
        if (showing.caption_changed && !failed) {
            const std::string title = showing.caption.empty() ? "Kelvane" : "Kelvane: " + showing.caption;
            SDL_SetWindowTitle(display.window, title.c_str());
        }
        showing.caption_changed = false;
        const bool changed = UpdatePicture(display, showing);
        if (showing.present && !failed) {
            Present(display, showing.screen, showing.shown_frame, changed, showing.use);
            showing.present = false;
        }
        SleepUntilSomethingHappens(x11_fd, MsUntilBlinkTurns(showing.use, MonotonicUs()));
    }
    CloseDisplay(display);
    {
        std::lock_guard lock(shared.mutex);
        shared.ended = true;
    }
    shared.changed.notify_all();
}

}  // namespace window_threads

bool WindowAvailable(std::string& why)
{
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((x11 == nullptr || *x11 == '\0') && (wayland == nullptr || *wayland == '\0')) {
        why = "neither DISPLAY nor WAYLAND_DISPLAY is set";
        return false;
    }
    const bool starts = window_threads::StartVideo(why);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
    return starts;
}

void SetWindowIcon(const uint8_t* rgba, int size)
{
    window_threads::icon_pixels = rgba;
    window_threads::icon_size = size;
}
