// The viewer's reading of a text document beside the interpreter alone on the same bytes. The document:
// every .ans piece of the corpus up to its Ctrl-Z, in stretches of 20 lines (or fewer, of at least
// 1,000 bytes) each begun with a cursor home and staying above row 100, joined to 10 MB, so that it never reaches row
// 255 and is read whole. The reading takes it from a file (in the page cache after the first run) as the viewer does:
// blocks of 8 KiB, tokens, line ends; the interpreter takes it in one FeedString. Both from a document start prepared
// as the viewer prepares one, in turn, run by run; the report gives the median of the reading's time over the
// interpreter's with their spread (aim: at most 1.5).
// Usage: kelvane_reading_vs_interpreter [RUNS]   (KELVANE_CORPUS=DIR points at another corpus)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/TextFile.h"
#include "platform/TextScreen.h"
#include "platform/Video.h"
#include "platform/headless/Headless.h"
#include "viewer/AnsiInterpreter.h"
#include "viewer/TextDocument.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string Document(std::size_t size)
{
    const char* dir = std::getenv("KELVANE_CORPUS");
    std::vector<fs::path> paths;
    for (const auto& entry : fs::recursive_directory_iterator(dir != nullptr ? dir : KELVANE_CORPUS_DIR)) {
        std::string extension = entry.path().extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (entry.is_regular_file() && extension == ".ans" && entry.file_size() > 0) paths.push_back(entry.path());
    }
    std::sort(paths.begin(), paths.end());
    std::string stretches;
    for (const fs::path& path : paths) {
        std::ifstream in(path, std::ios::binary);
        std::string bytes(std::istreambuf_iterator<char>(in), {});
        bytes.resize(std::min(bytes.find('\x1a'), bytes.size()));
        std::size_t at = 0;
        while (at < bytes.size()) {
            std::size_t end = at;
            for (int line = 0; line < 20 && end < bytes.size() && end - at < 1000; ++line) {
                const std::size_t lf = bytes.find('\n', end);
                end = lf == std::string::npos ? bytes.size() : lf + 1;
            }
            // A stretch that wraps or moves far down on its own (a long line of an animation) is left out.
            const std::string stretch = "\x1b[H" + bytes.substr(at, end - at);
            HighestRow = 0;
            SetCursor(1, 1);
            FeedString(stretch);
            if (HighestRow < 100 && CursorRow < 100) stretches += stretch;
            at = end;
        }
    }
    std::string document;
    while (document.size() < size) document += stretches;
    document.resize(size);
    return document;
}

void StartDocument()
{
    PrepareCanvas();
    TextColor(7);
    TextBackground(0);
    HighestRow = 0;
    SetCursor(1, 1);
}

double ReadFile(const std::string& path)
{
    const Clock::time_point start = Clock::now();
    StartDocument();
    TextInput input;
    Check(TextOpen(input, path));
    RenderDocument(input);
    Check(TextClose(input));
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double FeedWhole(const std::string& bytes)
{
    const Clock::time_point start = Clock::now();
    StartDocument();
    FeedString(bytes);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
    headless::Install();
    InitAnsiInterpreter();
    const std::string document = Document(10'000'000);
    const std::string path =
        (fs::temp_directory_path() / ("kelvane-reading-" + std::to_string(getpid()) + ".ans")).string();
    std::ofstream(path, std::ios::binary) << document;

    // Below the last row at the end, the reading went on to the end of the file.
    ReadFile(path);
    const uint16_t read_rows = HighestRow;
    if (read_rows >= LastRenderedRow) {
        std::fprintf(stderr, "the reading stopped at row %u, before the end of the document\n", read_rows);
        fs::remove(path);
        return 1;
    }

    std::vector<double> ratios, reading, alone;
    for (int run = 0; run < runs; ++run) {
        const double a = ReadFile(path);
        const double b = FeedWhole(document);
        reading.push_back(a);
        alone.push_back(b);
        ratios.push_back(a / b);
    }
    fs::remove(path);
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    const double mb = static_cast<double>(document.size()) / 1e6;
    std::printf(
        "reading / interpreter alone on %zu bytes (highest row %u): median %.2f (%.2f to %.2f)  %.0f MB/s against "
        "%.0f MB/s; %d runs\n",
        document.size(), read_rows, median(ratios), *low, *high, mb / median(reading), mb / median(alone), runs);
    return 0;
}
