// kelvane_plain_copy: the floor under the window's glide. A window of the same size gets, at the VGA's
// frame rate, a ready picture copied whole into shared memory and sent whole (MIT-SHM, the way SDL's
// window surface reaches the X server), nothing drawn. Reports the CPU of this process and, with
// KELVANE_MEASURE_X_SERVER=PID, of the X server over the same time. With --server-scroll, the other way
// a pan could go: the X server moves the window's picture up by two rows itself (a copy inside the
// window) and only the two new rows at the bottom are sent, the least a glide of one scan line a frame
// at a whole vertical scale of two could send. With --parts BAND SPANS DOTS, what the X server's copy of
// scattered parts costs: each frame SPANS parts DOTS wide in every band of BAND rows are written anew
// and sent as one request, clipped to them (as many rectangles as parts), the way a pixel-exact
// difference between two pictures would have to go.
//
//   kelvane_plain_copy [--server-scroll | --parts BAND SPANS DOTS] SECONDS [WIDTH HEIGHT]
//       (1080 x 810 by default: the window's size on a 1280 x 1024 screen)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/ProcessCpu.h"

namespace {

constexpr double FrameRateHz = 70.086;

int64_t NowUs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

double ProcessCpuSeconds()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool server_scroll = argc > 1 && std::strcmp(argv[1], "--server-scroll") == 0;
    const bool parts = argc > 4 && std::strcmp(argv[1], "--parts") == 0;
    int band = 0, spans = 0, dots = 0;
    if (server_scroll) {
        --argc;
        ++argv;
    } else if (parts) {
        band = std::atoi(argv[2]);
        spans = std::atoi(argv[3]);
        dots = std::atoi(argv[4]);
        argc -= 4;
        argv += 4;
    }
    if ((argc != 2 && argc != 4) || (parts && (band < 1 || spans < 1 || dots < 1))) {
        std::fprintf(stderr, "usage: %s [--server-scroll | --parts BAND SPANS DOTS] SECONDS [WIDTH HEIGHT]\n",
                     argv[0]);
        return 2;
    }
    const double seconds = std::atof(argv[1]);
    const int width = argc == 4 ? std::atoi(argv[2]) : 1080, height = argc == 4 ? std::atoi(argv[3]) : 810;
    Display* x = XOpenDisplay(nullptr);
    if (x == nullptr || !XShmQueryExtension(x)) {
        std::fprintf(stderr, "no X server with MIT-SHM\n");
        return 1;
    }
    const int screen = DefaultScreen(x);
    const Window window = XCreateSimpleWindow(x, RootWindow(x, screen), 0, 0, static_cast<unsigned>(width),
                                              static_cast<unsigned>(height), 0, 0, 0);
    XMapWindow(x, window);
    XSync(x, False);
    XShmSegmentInfo segment{};
    XImage* image =
        XShmCreateImage(x, DefaultVisual(x, screen), static_cast<unsigned>(DefaultDepth(x, screen)), ZPixmap, nullptr,
                        &segment, static_cast<unsigned>(width), static_cast<unsigned>(height));
    const std::size_t bytes = static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(height);
    segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    segment.shmaddr = image->data = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
    segment.readOnly = False;
    XShmAttach(x, &segment);
    XSync(x, False);
    shmctl(segment.shmid, IPC_RMID, nullptr);
    const GC gc = XCreateGC(x, window, 0, nullptr);
    XSetGraphicsExposures(x, gc, False);  // the window is never covered here; no events to read

    // The parts: SPANS a band, spread evenly across; those of a band all of its height (YX-banded).
    std::vector<XRectangle> clip;
    uint64_t part_pixels = 0;
    if (parts) {
        if (spans * dots > width) {
            std::fprintf(stderr, "%d parts of %d dots do not fit %d\n", spans, dots, width);
            return 2;
        }
        const int gap = (width - spans * dots) / (spans + 1);
        for (int y = 0; y < height; y += band)
            for (int k = 0; k < spans; ++k) {
                const int h = std::min(band, height - y);
                clip.push_back({static_cast<short>(gap + k * (dots + gap)), static_cast<short>(y),
                                static_cast<unsigned short>(dots), static_cast<unsigned short>(h)});
                part_pixels += static_cast<uint64_t>(dots) * static_cast<uint64_t>(h);
            }
    }

    // Two pictures in turn, so that every frame differs from the one before, as in a glide.
    std::vector<uint32_t> pictures[2];
    for (int k = 0; k < 2; ++k) {
        pictures[k].resize(bytes / 4);
        for (std::size_t i = 0; i < pictures[k].size(); ++i)
            pictures[k][i] = static_cast<uint32_t>((i / 7 + k) * 2654435761u);
    }
    const char* server_text = std::getenv("KELVANE_MEASURE_X_SERVER");
    const pid_t server = server_text != nullptr ? static_cast<pid_t>(std::atoi(server_text)) : 0;
    const double cpu_start = ProcessCpuSeconds(), server_start = OtherCpuSeconds(server);
    const int64_t start = NowUs();
    const double period_us = 1e6 / FrameRateHz;
    uint64_t frames = 0;
    constexpr int NewRows = 2;
    for (; static_cast<double>(NowUs() - start) < seconds * 1e6; ++frames) {
        if (parts) {
            const uint32_t* picture = pictures[frames % 2].data();
            auto* pixels = reinterpret_cast<uint32_t*>(image->data);
            const auto pitch = static_cast<std::size_t>(image->bytes_per_line / 4);
            for (const XRectangle& part : clip)
                for (int y = part.y; y < part.y + part.height; ++y) {
                    const std::size_t at = static_cast<std::size_t>(y) * pitch + static_cast<std::size_t>(part.x);
                    std::memcpy(pixels + at, picture + at, std::size_t{part.width} * 4);
                }
            XSetClipRectangles(x, gc, 0, 0, clip.data(), static_cast<int>(clip.size()), YXBanded);
            XShmPutImage(x, window, gc, image, 0, 0, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                         False);
        } else if (server_scroll && frames > 0) {
            XCopyArea(x, window, window, gc, 0, NewRows, static_cast<unsigned>(width),
                      static_cast<unsigned>(height - NewRows), 0, 0);
            const std::size_t row_bytes = static_cast<std::size_t>(image->bytes_per_line);
            std::memcpy(image->data, pictures[frames % 2].data(), row_bytes * NewRows);
            XShmPutImage(x, window, gc, image, 0, 0, 0, height - NewRows, static_cast<unsigned>(width), NewRows, False);
        } else {
            std::memcpy(image->data, pictures[frames % 2].data(), bytes);
            XShmPutImage(x, window, gc, image, 0, 0, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                         False);
        }
        XSync(x, False);
        const int64_t next = start + static_cast<int64_t>(static_cast<double>(frames + 1) * period_us);
        const timespec at{static_cast<time_t>(next / 1'000'000), static_cast<long>(next % 1'000'000) * 1000};
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
    }
    const double wall = static_cast<double>(NowUs() - start) * 1e-6;
    const double cpu = ProcessCpuSeconds() - cpu_start, server_end = OtherCpuSeconds(server);
    if (parts)
        std::printf("%zu parts of %llu pixels in all (%.1f%%), clipped, ", clip.size(),
                    static_cast<unsigned long long>(part_pixels),
                    100.0 * static_cast<double>(part_pixels) / (static_cast<double>(width) * height));
    std::printf("%s of %d x %d pixels, %llu frames in %.3f s: CPU %.2f%% of one core in the program, ",
                parts ? "parts" : server_scroll ? "scroll by the X server" : "plain copy", width, height,
                static_cast<unsigned long long>(frames), wall, 100 * cpu / wall);
    if (server > 0 && BothRead(server_start, server_end))
        std::printf("%.2f%% in the X server\n", 100 * (server_end - server_start) / wall);
    else if (server > 0)
        std::printf("the X server not measured (process %d could not be read at the start or the end)\n",
                    static_cast<int>(server));
    else
        std::printf("the X server not measured\n");
    XShmDetach(x, &segment);
    XCloseDisplay(x);
    shmdt(segment.shmaddr);
    return 0;
}
