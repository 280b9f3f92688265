// What the window's two threads share, and the only place they meet. The program's thread (Window.cpp)
// publishes screens, takes keys and asks the display to end; the display thread (WindowDisplay.cpp) owns
// every SDL call, shows the screens and hands the keys over. All of WindowShared is read and written under
// its one mutex; the two flags and the wake-up are the only state either thread touches without it.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

#include "platform/Keyboard.h"
#include "platform/VgaReader.h"
#include "platform/window/Window.h"

namespace window_threads {

struct WindowShared {
    std::mutex mutex;
    std::condition_variable changed;  // a key came, the window was closed, the display started or ended
    ScreenSnapshot screen;            // the latest screen the program published
    uint64_t screen_version = 0;
    std::deque<BiosKey> keys;
    bool closed = false;  // the user closed the window, or it was destroyed under the program
    std::string broken;   // a request on the window failed: what failed (the program ends with 1)
    bool quit = false;    // the program is done with the display
    bool ready = false;   // the display thread has its window, or failed to get one
    bool ended = false;   // the display thread closed its window and returns
    std::string failure;
    WindowStats stats;
    std::string caption;  // the title's line after the program's name
    bool caption_changed = false;
};
// A screen copied as far as its cells go: a snapshot's bytes past cell_count are never read, and most
// screens use a tenth of them.
inline void CopyScreen(ScreenSnapshot& to, const ScreenSnapshot& from)
{
    to.vga = from.vga;
    to.first_cell = from.first_cell;
    to.cell_count = from.cell_count;
    std::memcpy(to.bytes, from.bytes, std::min(sizeof to.bytes, static_cast<std::size_t>(from.cell_count) * 2));
}

// Never destroyed: the display thread may still use it while a process that ends runs its destructors.
inline WindowShared& shared = *new WindowShared;

// The X server went away: the display thread waits inside Xlib for ever from then on.
inline std::atomic<bool> display_lost{false};
// A request on the window failed (it was destroyed from outside, for one): nothing more is drawn in it.
inline std::atomic<bool> window_failed{false};

// The display thread sleeps on its X connection and on this eventfd, which the program writes to when it
// has a new screen or is done. (SDL's own wake-up from another thread can reach a window that is being
// destroyed.) Made by the program's thread before the display thread starts; -1 until then.
inline int wake_fd = -1;

// The display thread's whole life: opens the window and says so (ready, or failure), then shows the
// program's screens and hands its keys over until the program quits or the display is lost.
void DisplayMain();

}  // namespace window_threads
