#include "platform/window/Window.h"

#include <SDL.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Keyboard.h"
#include "platform/RunTime.h"
#include "platform/render/TextRenderer.h"
#include "platform/window/KeyMap.h"
#include "platform/window/TerminalCopy.h"

#ifdef KELVANE_HAVE_AUDIO
#include "platform/audio/ModulePlayer.h"
#endif

namespace {

constexpr double FramePeriodUs = 1e6 / FrameRateHz;
// How long a sleep or a key wait goes on before it looks again whether the window was closed or a
// signal asked the program to end: short enough to feel immediate, long enough to cost nothing.
constexpr int64_t LookAgainUs = 50'000;

int64_t MonotonicUs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

// What the two threads share, all under the one mutex.
struct Shared {
    std::mutex mutex;
    std::condition_variable changed;  // a key came, the window was closed, the display started or ended
    ScreenSnapshot screen;            // the latest screen the program published
    uint64_t screen_version = 0;
    std::deque<BiosKey> keys;
    bool closed = false;              // the user closed the window
    bool quit = false;                // the program is done with the display
    bool ready = false;               // the display thread has its window, or failed to get one
    std::string failure;
    uint32_t wake_event = 0;
    WindowStats stats;
};
Shared shared;
std::atomic<bool> wake_pending{false};
std::thread display_thread;
std::atomic<int64_t> origin_us{0};

// The program thread's own state.
bool running = false;
bool end_requested = false;
uint64_t published_generation = 0;
int64_t published_check_us = 0;
ScreenSnapshot published;
ScreenSnapshot scratch;

// ---- The display thread ----

struct Display {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* picture = nullptr;  // 720 x 400, drawn by nearest neighbour
    SDL_Texture* scaled = nullptr;   // the picture enlarged by whole dots, then smoothed to the window
    int scaled_x = 0, scaled_y = 0;
    std::vector<uint8_t> rgb = std::vector<uint8_t>(PictureBytes);
};

uint64_t FrameAt(int64_t now_us)
{
    const int64_t since = now_us - origin_us.load();
    return since <= 0 ? 0 : static_cast<uint64_t>(static_cast<double>(since) / FramePeriodUs);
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

// The 4:3 picture as large as the window allows, centred.
SDL_Rect PictureRect(int width, int height)
{
    SDL_Rect rect;
    if (static_cast<int64_t>(width) * 3 > static_cast<int64_t>(height) * 4) {
        rect.h = height;
        rect.w = height * 4 / 3;
    } else {
        rect.w = width;
        rect.h = width * 3 / 4;
    }
    rect.x = (width - rect.w) / 2;
    rect.y = (height - rect.h) / 2;
    return rect;
}

void Present(Display& display)
{
    int width = 0, height = 0;
    SDL_GetRendererOutputSize(display.renderer, &width, &height);
    const SDL_Rect rect = PictureRect(width, height);
    SDL_SetRenderDrawColor(display.renderer, 0, 0, 0, 255);
    SDL_RenderClear(display.renderer);

    // Sharp dots at any size: enlarge by whole dots without smoothing, then bring that down to the
    // window smoothly, so only the edges between dots are blended and every dot keeps its colour.
    const int kx = std::max(1, (rect.w + PictureWidth - 1) / PictureWidth);
    const int ky = std::max(1, (rect.h + PictureHeight - 1) / PictureHeight);
    const bool whole = rect.w == kx * PictureWidth && rect.h == ky * PictureHeight;
    if (!whole && (display.scaled == nullptr || display.scaled_x != kx || display.scaled_y != ky)) {
        if (display.scaled != nullptr) SDL_DestroyTexture(display.scaled);
        display.scaled = SDL_CreateTexture(display.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET,
                                           kx * PictureWidth, ky * PictureHeight);
        if (display.scaled != nullptr) SDL_SetTextureScaleMode(display.scaled, SDL_ScaleModeLinear);
        display.scaled_x = kx;
        display.scaled_y = ky;
    }
    if (whole || display.scaled == nullptr || SDL_SetRenderTarget(display.renderer, display.scaled) != 0) {
        SDL_RenderCopy(display.renderer, display.picture, nullptr, &rect);
    } else {
        SDL_RenderCopy(display.renderer, display.picture, nullptr, nullptr);
        SDL_SetRenderTarget(display.renderer, nullptr);
        SDL_RenderCopy(display.renderer, display.scaled, nullptr, &rect);
    }
    SDL_RenderPresent(display.renderer);

    const int64_t now = MonotonicUs();
    std::lock_guard lock(shared.mutex);
    WindowStats& stats = shared.stats;
    if (stats.presented > 0) stats.largest_gap_us = std::max(stats.largest_gap_us, now - stats.last_us);
    else stats.first_us = now;
    stats.last_us = now;
    ++stats.presented;
}

void ToggleFullScreen(Display& display)
{
    const bool full = (SDL_GetWindowFlags(display.window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(display.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    SDL_ShowCursor(full ? SDL_ENABLE : SDL_DISABLE);
}

bool OpenDisplay(Display& display, std::string& failure)
{
    // The program has its own handlers for SIGINT and SIGTERM; SDL must not take them over.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        failure = SDL_GetError();
        return false;
    }
    int width = 0, height = 0;
    DefaultWindowSize(width, height);
    display.window = SDL_CreateWindow("Kelvane", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                      SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (display.window != nullptr) {
        SDL_SetWindowMinimumSize(display.window, PictureWidth / 2, PictureWidth * 3 / 8);
        // Presenting waits for the display's refresh, so a picture never tears.
        display.renderer = SDL_CreateRenderer(display.window, -1,
                                              SDL_RENDERER_PRESENTVSYNC | SDL_RENDERER_TARGETTEXTURE);
        if (display.renderer == nullptr) display.renderer = SDL_CreateRenderer(display.window, -1, 0);
    }
    if (display.renderer != nullptr)
        display.picture = SDL_CreateTexture(display.renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING,
                                            PictureWidth, PictureHeight);
    if (display.picture == nullptr) {
        failure = SDL_GetError();
        return false;
    }
    SDL_SetTextureScaleMode(display.picture, SDL_ScaleModeNearest);
    return true;
}

void CloseDisplay(Display& display)
{
    if (display.scaled != nullptr) SDL_DestroyTexture(display.scaled);
    if (display.picture != nullptr) SDL_DestroyTexture(display.picture);
    if (display.renderer != nullptr) SDL_DestroyRenderer(display.renderer);
    if (display.window != nullptr) SDL_DestroyWindow(display.window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
}

// The milliseconds until the next blink phase that the picture shows turns; -1: none to wait for.
int MsUntilBlinkTurns(const PictureUse& use, int64_t now_us)
{
    if (!use.character_blink && !use.cursor) return -1;
    // The cursor turns every 8 frames, blinking characters every 16; both on multiples of 8.
    const uint64_t step = use.cursor ? CursorBlinkFrames / 2 : CharacterBlinkFrames / 2;
    const uint64_t next = (FrameAt(now_us) / step + 1) * step;
    const auto at = origin_us.load() + static_cast<int64_t>(std::ceil(static_cast<double>(next) * FramePeriodUs));
    return static_cast<int>(std::max<int64_t>(1, (at - now_us + 999) / 1000));
}

void DisplayMain()
{
    // Signals are for the program's thread, which sleeps where they can wake it.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);

    Display display;
    std::string failure;
    const bool opened = OpenDisplay(display, failure);
    {
        std::lock_guard lock(shared.mutex);
        shared.ready = true;
        shared.failure = opened ? "" : (failure.empty() ? "no window" : failure);
        shared.wake_event = opened ? SDL_RegisterEvents(1) : 0;
    }
    shared.changed.notify_all();
    if (!opened) {
        CloseDisplay(display);
        return;
    }

    KeyInput input;
    std::vector<BiosKey> keys;
    ScreenSnapshot screen;
    uint64_t shown_version = 0;
    PictureUse use;
    uint64_t shown_frame = 0;
    bool render = true, present = true;
    for (;;) {
        SDL_Event event;
        bool got = SDL_WaitEventTimeout(&event, MsUntilBlinkTurns(use, MonotonicUs()));
        bool closed = false;
        while (got) {
            switch (event.type) {
            case SDL_KEYDOWN:
                if (input.KeyDown(event.key.keysym.sym, event.key.keysym.mod, keys)) ToggleFullScreen(display);
                break;
            case SDL_TEXTINPUT:
                input.Text(event.text.text, keys);
                break;
            case SDL_QUIT:
                closed = true;
                break;
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_CLOSE) closed = true;
                else present = true;  // exposed, resized, shown: the window needs its picture again
                break;
            case SDL_RENDER_TARGETS_RESET:
            case SDL_RENDER_DEVICE_RESET:
                present = true;
                break;
            default:
                break;
            }
            got = SDL_PollEvent(&event);
        }
        input.Flush(keys);
        if (closed) SDL_HideWindow(display.window);

        wake_pending = false;
        bool quit = false;
        {
            std::lock_guard lock(shared.mutex);
            for (const BiosKey& key : keys) shared.keys.push_back(key);
            shared.closed = shared.closed || closed;
            quit = shared.quit;
            if (shared.screen_version != shown_version) {
                screen = shared.screen;
                shown_version = shared.screen_version;
                render = true;
            }
        }
        if (!keys.empty() || closed) shared.changed.notify_all();
        keys.clear();
        if (quit) break;

        const uint64_t frame = FrameAt(MonotonicUs());
        if ((use.character_blink && CharacterBlinkVisible(frame) != CharacterBlinkVisible(shown_frame)) ||
            (use.cursor && CursorBlinkVisible(frame) != CursorBlinkVisible(shown_frame)))
            render = true;
        if (render) {
            use = RenderPicture(screen.Cells(), screen.vga, frame, display.rgb.data());
            shown_frame = frame;
            SDL_UpdateTexture(display.picture, nullptr, display.rgb.data(), PictureWidth * 3);
            present = true;
            render = false;
        }
        if (present) {
            Present(display);
            present = false;
        }
    }
    CloseDisplay(display);
}

// ---- The program's thread ----

void WakeDisplay()
{
    if (wake_pending.exchange(true)) return;
    SDL_Event event{};
    {
        std::lock_guard lock(shared.mutex);
        event.type = shared.wake_event;
    }
    SDL_PushEvent(&event);
}

// Hands the screen to the display when it changed. The change counter says when at no cost; a look at
// the memory itself once a frame catches a write that forgot to count.
void Publish(bool force = false)
{
    const int64_t now = MonotonicUs();
    if (!force && Vga.generation == published_generation && static_cast<double>(now - published_check_us) < FramePeriodUs)
        return;
    published_generation = Vga.generation;
    published_check_us = now;
    TakeSnapshot(scratch);
    if (!force && SameScreen(scratch, published)) return;
    published = scratch;
    {
        std::lock_guard lock(shared.mutex);
        shared.screen = scratch;
        ++shared.screen_version;
    }
    WakeDisplay();
}

// Keys typed into the window go into the BIOS buffer; when it is full they are lost, as on the PC.
void DeliverKeys()
{
    std::deque<BiosKey> keys;
    bool closed = false;
    {
        std::lock_guard lock(shared.mutex);
        keys.swap(shared.keys);
        closed = shared.closed;
    }
    for (const BiosKey& key : keys) BiosPushKey(key);
    // The window closed: the program ends through its exit chain at its next wait. Asked once, so that
    // what the chain itself waits for is not cut short.
    if (closed && !end_requested) {
        end_requested = true;
        RequestEnd(0);
    }
}

void Start()
{
    if (running) return;
    {
        std::lock_guard lock(shared.mutex);
        shared.screen_version = 0;
        shared.keys.clear();
        shared.closed = shared.quit = shared.ready = false;
        shared.failure.clear();
        shared.stats = WindowStats{};
    }
    wake_pending = false;
    end_requested = false;
    origin_us = MonotonicUs();
    display_thread = std::thread(DisplayMain);
    std::string failure;
    {
        std::unique_lock lock(shared.mutex);
        shared.changed.wait(lock, [] { return shared.ready; });
        failure = shared.failure;
    }
    if (!failure.empty()) {
        display_thread.join();
        std::fprintf(stderr, "The window does not open: %s\n", failure.c_str());
        Halt(1);
    }
    running = true;
    Publish(true);
}

void Stop()
{
    if (!running) return;
    running = false;
    ScreenSnapshot last;
    TakeSnapshot(last);
    {
        std::lock_guard lock(shared.mutex);
        shared.quit = true;
    }
    WakeDisplay();
    display_thread.join();
    if (isatty(STDOUT_FILENO)) {
        const std::string text = TerminalCopy(last);
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }
}

int64_t Now() { return MonotonicUs(); }

void SleepUntil(int64_t deadline_us)
{
    Publish();
    DeliverKeys();
    for (;;) {
        CheckEndRequest();
        const int64_t now = MonotonicUs();
        if (now >= deadline_us) break;
        // The deadline itself is absolute; the looks in between only notice a close or a signal.
        const int64_t wake = std::min(deadline_us, now + LookAgainUs);
        timespec at;
        at.tv_sec = static_cast<time_t>(wake / 1'000'000);
        at.tv_nsec = static_cast<long>(wake % 1'000'000) * 1000;
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) CheckEndRequest();
        DeliverKeys();
    }
}

void WaitInput()
{
    Publish();
    DeliverKeys();
    if (BiosKeysWaiting() > 0) return;
    {
        std::unique_lock lock(shared.mutex);
        shared.changed.wait_for(lock, std::chrono::microseconds(LookAgainUs),
                                [] { return !shared.keys.empty() || (shared.closed && !end_requested); });
    }
    DeliverKeys();
}

void PollInput()
{
    Publish();
    DeliverKeys();
}

void Tone([[maybe_unused]] unsigned hertz)
{
#ifdef KELVANE_HAVE_AUDIO
    AudioTone(hertz);
#endif
}

const Backend WindowTable = {
    "window", Start, Stop, Now, SleepUntil, WaitInput, PollInput, Tone, nullptr,
};

}  // namespace

bool WindowAvailable()
{
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((x11 == nullptr || *x11 == '\0') && (wayland == nullptr || *wayland == '\0')) return false;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    const bool starts = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    if (starts) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
    return starts;
}

const Backend* WindowBackend() { return &WindowTable; }

WindowStats WindowStatistics()
{
    std::lock_guard lock(shared.mutex);
    return shared.stats;
}

void ResetWindowStatistics()
{
    std::lock_guard lock(shared.mutex);
    shared.stats = WindowStats{};
}
