// Kelvane's entry: picks the display back-end, then runs the program on it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/Clock.h"
#include "platform/Video.h"
#include "platform/terminal/Terminal.h"
#include "platform/window/Window.h"
#include "shell/Kelvane.h"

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
    if (choice != "terminal") {
        std::string no_window;
        if (WindowAvailable(no_window)) return WindowBackend();
        if (choice == "window") {
            why = "kelvane: KELVANE_DISPLAY=window, but no window can be opened: " + no_window;
            return nullptr;
        }
    }
    if (!TerminalUsable(why)) return nullptr;
    return TerminalBackend();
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
