#include "platform/Backend.h"

#include <algorithm>
#include <atomic>
#include <string>

namespace {

const Backend* active = nullptr;
bool started = false;
bool final_screen_held = false;
uint64_t runs = 0;
std::string caption_text;  // what SetDisplayCaption was last given
std::atomic<int64_t> frame_origin_us{0};
// Set from signal handlers and from the window's display thread, so an atomic that is lock-free (and
// therefore safe in a handler) rather than a sig_atomic_t, which orders nothing between threads.
std::atomic<int> end_requested{-1};
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

void SelectBackend(const Backend* backend)
{
    active = backend;
    started = false;
    ++runs;
    end_requested = -1;
    final_screen_held = false;
    caption_text.clear();
}

const Backend* CurrentBackend() { return active; }

void StartBackend()
{
    if (active == nullptr || started) return;
    started = true;
    // Frame 0 begins when the back-end is ready (a window can take a while to open). A display thread
    // that counts frames while the back-end starts counts them from the moment the start began.
    frame_origin_us = active->now_us();
    if (active->start != nullptr) active->start();
    frame_origin_us = active->now_us();
    ++runs;
}

void StopBackend()
{
    if (active == nullptr || !started) return;
    started = false;
    if (active->stop != nullptr) active->stop();
}

void HoldFinalScreen() { final_screen_held = true; }

bool FinalScreenHeld() { return final_screen_held; }

int ShownScanLinesFor(int lines, int shown_lines)
{
    const Backend* backend = CurrentBackend();
    if (backend == nullptr || backend->text_rows <= 0) return shown_lines;
    return std::min(shown_lines, backend->text_rows * lines);
}

void SetDisplayCaption(const char* text)
{
    caption_text = text;
    const Backend* backend = CurrentBackend();
    if (backend != nullptr && backend->caption != nullptr) backend->caption(text);
}

const char* DisplayCaption() { return caption_text.c_str(); }

int64_t BackendFrameOriginUs() { return frame_origin_us.load(); }

uint64_t BackendRuns() { return runs; }

void RequestEnd(int exit_code) { end_requested = exit_code; }

int TakeEndRequest() { return end_requested.exchange(-1); }

bool EndRequested() { return end_requested.load() >= 0; }
