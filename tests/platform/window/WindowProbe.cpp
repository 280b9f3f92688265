// A small program on the window back-end for the end-to-end tests: it shows the known screen and
// reports, one line each on standard output, that it is ready, every key it reads (until Esc), the
// frames it waited for, and that its exit chain ran.
//
//   window_probe show [VIEW]    the known screen, or the known view named (KnownScreen.h); keys until Esc
//                               (scan code 01h) or the window is closed
//   window_probe frames N       N display frames, then the frame number and the time they took
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/Clock.h"
#include "platform/Keyboard.h"
#include "platform/RunTime.h"
#include "platform/Video.h"
#include "platform/window/Window.h"
#include "tests/platform/window/KnownScreen.h"

namespace {

void SayExitChainRan() { std::printf("exit chain ran\n"); }

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) return 2;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    ResetKeyboard();
    KnownView view;
    if (std::strcmp(argv[1], "show") == 0 && argc == 3) {
        if (!ParseKnownView(argv[2], view)) return 2;
        DrawKnownView(view);
    } else {
        DrawKnownScreen();
    }
    SelectBackend(WindowBackend());
    AddExitProc(SayExitChainRan);
    StartBackend();
    std::printf("ready\n");

    if (std::strcmp(argv[1], "frames") == 0 && argc == 3) {
        const int frames = std::atoi(argv[2]);
        const int64_t start = NowUs();
        for (int i = 0; i < frames; ++i) WaitNextFrame();
        std::printf("frames %llu elapsed %lld\n", static_cast<unsigned long long>(FrameNumber()),
                    static_cast<long long>(NowUs() - start));
        Halt(0);
    }
    for (;;) {
        const BiosKey key = BiosReadKey();
        std::printf("key %02X %02X\n", key.character, key.scan);
        if (key.scan == 0x01) Halt(0);  // Esc itself; Ctrl+[ gives the same character
    }
}
