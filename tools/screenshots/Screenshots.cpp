// Pictures of Kelvane's real screens for the documentation: the whole program runs on the headless
// back-end with a key script, over a scratch directory holding copies of the art given on the command line,
// and each screen is drawn through the VGA renderer into a PNG file.
//   kelvane-screenshots OUTDIR WITH_RECORD.ans WITHOUT_RECORD.ans VIEWED.ans ICE.ans [MORE...]
// The first piece must carry a SAUCE record (the browser is shown on it), the second must not (it goes
// through the form), the third is opened in the viewer (it should be taller than a screen), the fourth too,
// a piece whose record asks for iCE colours (its top is shown as the viewer draws it); the rest only fill
// the list. The script finds each in the listing by the browser's order: ".." first, then the names
// in byte order.
// Each picture is taken only after the screen has been checked to be the one meant; any surprise ends the
// tool with a message and exit code 1, so stale pictures are never written over silently.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/KeyCodes.h"
#include "platform/VgaReader.h"
#include "platform/Video.h"
#include "platform/headless/Headless.h"
#include "platform/render/Png.h"
#include "platform/render/TextRenderer.h"
#include "screen/ScreenImages.h"
#include "shell/Kelvane.h"

namespace fs = std::filesystem;

namespace {

std::string out_dir;
std::vector<std::string> written;
std::string failure;

void Fail(const std::string& why)
{
    if (failure.empty()) failure = why;
}

// Columns first_column to 80 of the image's first `rows` rows (all of them when 0) are on the screen.
bool ShowsImage(const ScreenImage& image, int first_column = 1, int rows = 0)
{
    for (int row = 0; row < (rows > 0 ? rows : image.rows); ++row)
        for (int column = first_column - 1; column < ScreenColumns; ++column)
            for (int byte = 0; byte < 2; ++byte) {
                const std::size_t at = static_cast<std::size_t>(row) * RowBytes + static_cast<std::size_t>(column) * 2 + byte;
                if (TextMemory[at] != image.bytes[at]) return false;
            }
    return true;
}

bool FadedIn() { return Vga.dac.rgb[7][0] == 42; }  // light grey at its full level

// Frame 0 of the blink cycles: blinking characters and the cursor both show.
void Take(const std::string& name, bool ok, const std::string& what)
{
    if (!ok || !FadedIn()) {
        Fail(name + ": the screen is not " + what + (FadedIn() ? "" : " (palette not faded in)"));
        return;
    }
    const std::string path = out_dir + "/" + name + ".png";
    if (!WriteScreenPng(path, 0)) {
        Fail(name + ": cannot write " + path);
        return;
    }
    written.push_back(path);
}

void Key(BiosKey key) { headless::QueueKey(key); }
void Text(const char* text) { headless::QueueText(text); }
void Check(std::function<void()> check) { headless::QueueCheck(std::move(check)); }

// The viewer polls the keyboard once a frame and never waits, so its part of the script runs on frames:
// armed just before "v", the first frame of the view pushes PgDn, and the picture is taken once the push
// has run out (408 scan lines in about 50 frames), then Esc leaves.
// The iCE piece is taken at the top, a few frames into its view, and left with Esc.
bool viewer_armed = false;
bool ice_armed = false;
uint64_t viewer_first_frame = 0;
constexpr uint64_t ViewerPictureFrame = 80, IcePictureFrame = 5;

void OnViewerFrame(uint64_t frame)
{
    if (ice_armed) {
        if (viewer_first_frame == 0) viewer_first_frame = frame;
        if (frame != viewer_first_frame + IcePictureFrame) return;
        // Blinking off is what makes bit 7 a bright background.
        Take("ice", (Vga.attribute.mode_control & BlinkEnableBit) == 0, "the viewer showing iCE colours");
        ice_armed = false;
        viewer_first_frame = 0;
        headless::KeyAtFrame(frame + 1, KeyForChar(27));
        return;
    }
    if (!viewer_armed) return;
    if (viewer_first_frame == 0) {
        viewer_first_frame = frame;
        headless::KeyAtFrame(frame + 1, ExtendedKey(scan::PgDn));
        return;
    }
    if (frame == viewer_first_frame + ViewerPictureFrame) {
        // The display start has moved down into the document.
        Take("viewer", StartCell(Vga) != 0, "the viewer scrolled into the piece");
        viewer_armed = false;
        viewer_first_frame = 0;
        headless::KeyAtFrame(frame + 1, KeyForChar(27));
    }
}

// Entry numbers of the listing and the cursor the script has put on one of them.
std::vector<std::string> listing;  // listing[0] is ".."
int cursor = 1;

int EntryOf(const std::string& name)
{
    for (std::size_t i = 0; i < listing.size(); ++i)
        if (listing[i] == name) return static_cast<int>(i) + 1;
    return 0;
}

// The browser shows the first 12 characters of a name.
std::string Shown(const std::string& name) { return name.substr(0, 12); }

void MoveTo(const std::string& name)
{
    const int target = EntryOf(name);
    for (; cursor < target; ++cursor) Key(ExtendedKey(scan::Down));
    for (; cursor > target; --cursor) Key(ExtendedKey(scan::Up));
    Check([name] {
        if (headless::CellText(1, 2, static_cast<int>(Shown(name).size())) != Shown(name))
            Fail("the cursor is not on " + name + ":\n" + headless::DumpText(1, 8));
    });
}

void Script(const std::string& with_record, const std::string& without_record, const std::string& viewed,
            const std::string& ice)
{
    // Title screen, until a key.
    Check([] { Take("title", ShowsImage(TitleScreen), "the title screen"); });
    Key(KeyForChar(' '));

    // The browser on the piece with a record: its Author, Group and Title in the fields.
    MoveTo(with_record);
    Check([] {
        const bool has_fields = headless::CellText(23, 21, 20) != std::string(20, ' ');
        Take("browser", has_fields && ShowsImage(BrowserScreen, 14, 20), "the browser showing a record");
    });

    // The form on the piece without a record: three fields, then the type list.
    MoveTo(without_record);
    Key(KeyForChar(13));
    Text("Cleaner\r");
    Text("Fuel\r");
    Text("Ansilove in colour\r");
    Key(ExtendedKey(scan::Down));
    Key(ExtendedKey(scan::Down));
    Check([] {
        Take("typelist", ShowsImage(TypeSelectScreen, 34) && headless::CellText(1, 2, 16) == "Character - ANSi",
             "the type list on \"Character - ANSi\"");
    });
    Key(KeyForChar(13));
    Check([] { Take("writesauce", headless::CellText(27, 9, 12) == "Write Sauce?", "the \"Write Sauce?\" box"); });
    Key(KeyForChar('n'));  // the copy stays as it was

    // The viewer on the third piece.
    MoveTo(viewed);
    Check([] { viewer_armed = true; });
    Key(KeyForChar('v'));

    // The viewer on the iCE piece.
    MoveTo(ice);
    Check([] { ice_armed = true; });
    Key(KeyForChar('v'));

    // Back in the browser: Esc ends the program.
    Key(KeyForChar(27));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 6) {
        std::fprintf(stderr, "usage: kelvane-screenshots OUTDIR WITH_RECORD WITHOUT_RECORD VIEWED ICE [MORE...]\n");
        return 2;
    }
    std::error_code error;
    out_dir = fs::absolute(argv[1], error).string();
    fs::create_directories(out_dir, error);

    char pattern[] = "/tmp/kelvane-screenshots-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::perror("kelvane-screenshots: mkdtemp");
        return 1;
    }
    const fs::path scratch = pattern;
    std::vector<std::string> names;
    for (int i = 2; i < argc; ++i) {
        const std::string name = fs::path(argv[i]).filename().string();
        if (!fs::copy_file(argv[i], scratch / name, error)) {
            std::fprintf(stderr, "kelvane-screenshots: cannot copy %s: %s\n", argv[i], error.message().c_str());
            fs::remove_all(scratch, error);
            return 1;
        }
        // The corpus may be read-only; the browser lists only files it may write.
        fs::permissions(scratch / name, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                        fs::perms::others_read, error);
        names.push_back(name);
    }
    const fs::path previous = fs::current_path();
    fs::current_path(scratch);

    // No sound card: the session is silent and writes no module file.
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    headless::Install();
    headless::OnFrame(OnViewerFrame);
    listing = names;
    std::sort(listing.begin(), listing.end());
    listing.insert(listing.begin(), "..");
    Script(names[0], names[1], names[2], names[3]);
    int exit_code = -1;
    try {
        KelvaneMain();
    } catch (const headless::ProgramEnded& end) {
        exit_code = end.exit_code;
    } catch (const headless::ScriptExhausted&) {
        Fail("the program waited for a key the script does not have");
    }
    fs::current_path(previous);
    fs::remove_all(scratch, error);

    if (failure.empty() && exit_code != 0) Fail("kelvane ended with exit code " + std::to_string(exit_code));
    if (failure.empty() && written.size() != 6) Fail(std::to_string(written.size()) + " of 6 pictures taken");
    if (!failure.empty()) {
        std::fprintf(stderr, "kelvane-screenshots: %s\n", failure.c_str());
        return 1;
    }
    for (const std::string& path : written) std::printf("%s\n", path.c_str());
    return 0;
}
