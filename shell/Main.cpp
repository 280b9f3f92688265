// Kelvane's entry: picks the display back-end, then runs the program on it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/Clock.h"
#include "platform/Video.h"
#include "shell/Kelvane.h"
#ifdef KELVANE_HAS_TERMINAL
#include "platform/terminal/Terminal.h"
#endif
#ifdef KELVANE_HAS_WINDOW
#include "platform/audio/ModulePlayer.h"
#include "platform/window/Window.h"
#endif

namespace {

// The window when a display is there and SDL's video starts, the terminal otherwise;
// KELVANE_DISPLAY=window or =terminal decides instead.
const Backend* ChooseBackend(std::string& why)
{
    const char* wanted = std::getenv("KELVANE_DISPLAY");
    const std::string choice = wanted != nullptr ? wanted : "";
    if (!choice.empty() && choice != "window" && choice != "terminal") {
        why = "KELVANE_DISPLAY must be \"window\" or \"terminal\", not \"" + choice + "\"";
        return nullptr;
    }
#ifdef KELVANE_HAS_WINDOW
    if (choice != "terminal") {
        std::string no_window;
        if (WindowAvailable(no_window)) {
            // The BEL tone sounds through the audio output, as the PC speaker sat beside the card.
            SetWindowToneOutput(AudioTone);
            return WindowBackend();
        }
        if (choice == "window") {
            why = "kelvane: KELVANE_DISPLAY=window, but no window can be opened: " + no_window;
            return nullptr;
        }
    }
#endif
#ifdef KELVANE_HAS_TERMINAL
    if (!TerminalUsable(why)) return nullptr;
    return TerminalBackend();
#else
    if (why.empty()) why = "kelvane: this build has no display back-end";
    return nullptr;
#endif
}

}  // namespace

int main()
{
    std::string why;
    const Backend* backend = ChooseBackend(why);
    if (backend == nullptr) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 1;
    }
    // The VGA as the BIOS leaves it at power-on: the default DAC and attribute palette, grey spaces.
    ResetVga();
    SelectBackend(backend);
    StartBackend();
    KelvaneMain();
}
