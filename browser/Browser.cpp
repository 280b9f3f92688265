#include "browser/Browser.h"

#include "browser/Listing.h"
#include "form/SauceForm.h"
#include "platform/Cp437.h"
#include "platform/Dos.h"
#include "platform/DosSafeFile.h"
#include "platform/Keyboard.h"
#include "platform/PString.h"
#include "platform/TextScreen.h"
#include "platform/Video.h"
#include "sauce/SauceRecord.h"
#include "screen/Screen.h"
#include "screen/ScreenImages.h"
#include "viewer/ScrollViewer.h"

namespace {

constexpr int PageStep = 23;  // the entry under the cursor and the 22 below it
constexpr unsigned StepDelayMs = 10;

// What one RunBrowser call works with.
PString<79> Prefix;
PString<255> Mask;

// Told on the status line in place of the entry's status, until the next key: why a command the file
// system refused did nothing.
std::string Notice;

// Status texts beyond the probe's: what the entry under the cursor has become meanwhile. Nothing could
// change under a DOS program; here any other program may remove a listed file, make it read-only or
// take away a directory's permissions while it stands under the cursor.
constexpr const char* FileNotFoundText = "File not found                ";
constexpr const char* ReadOnlyText = "File is read-only             ";
constexpr const char* DirectoryNotFoundText = "Directory not found           ";
constexpr const char* AccessDeniedText = "Access denied                 ";

std::string EntryName(int16_t entry) { return Slot(NameTable, entry).Str(); }
std::string PrefixedName(int16_t entry) { return Prefix.Str() + EntryName(entry); }

bool IsDirectory(uint16_t attribute) { return (attribute & dos_attr::Directory) != 0; }

void BuildListing()
{
    int found = ScanDirectory(Prefix.Str(), Mask.Str());
    ArrangeListing(NameTable, found);
}

// --- Packs -------------------------------------------------------------------------------------------
// A pack is entered with "v" and listed as a folder; inside one, every command that would change a file
// is refused with a status before anything is asked of the file, and Esc, or Enter on ".." at the
// pack's top, leads back out with the cursor on the pack.

constexpr const char* InsidePackText = "Inside a pack: read only";

std::string MemberStateText(MemberState state, const std::string& method)
{
    switch (state) {
    case MemberState::MethodNotRead:
        return method.empty() ? "Packed with a method not read" : "Packed with a method not read: " + method;
    case MemberState::Encrypted: return "Encrypted";
    case MemberState::Damaged: return "Damaged archive";
    case MemberState::TooLarge: return "Too large to read inside a pack";
    case MemberState::Readable: break;
    }
    return {};
}

void WriteStatus(const std::string& text)
{
    GotoXY(FieldColumn, StatusRow);
    TextColor(7);
    WriteText(text + std::string(text.size() < StatusWidth ? StatusWidth - text.size() : 0, ' '));
}

// The status with a bell; it stays until a key is pressed, and that key is no command (the browser
// flushes before it reads the next).
void TellPackStatus(const std::string& text)
{
    WriteStatus(text);
    WriteText("\a");
    BiosWaitKey();
}

// A member that cannot be read shows why in place of the probe's status; true when it did.
bool ShowMemberState(int16_t cursor)
{
    std::string method;
    const MemberState state = DosPackMemberState(PrefixedName(cursor), method);
    if (state == MemberState::Readable) return false;
    WriteStatus(MemberStateText(state, method));
    return true;
}

// Inside a pack the bottom row, which the browser's picture leaves to the screen clear, shows where the
// listing is: the path down into the pack, its end kept when it is longer than the row. Out of every
// pack, the row is blank again.
bool PackPathShown = false;

void ShowPackPath()
{
    constexpr std::size_t PathWidth = ScreenColumns - 1;  // the last cell of the screen is never written
    std::string path;
    if (!DosInsidePack() || DosGetCurDir(path) != dos_error::None) {
        if (!PackPathShown) return;
        GotoXY(1, ScreenRows);
        TextColor(7);
        WriteText(std::string(PathWidth, ' '));
        PackPathShown = false;
        return;
    }
    std::string glyphs = Utf8ToCp437(path);
    if (glyphs.size() > PathWidth) glyphs = glyphs.substr(glyphs.size() - PathWidth);
    GotoXY(1, ScreenRows);
    TextColor(7);
    WriteGlyphs(glyphs + std::string(PathWidth - glyphs.size(), ' '));
    PackPathShown = true;
}

void LeavePack(int16_t& cursor)
{
    const std::string pack = DosLeavePack();
    BuildListing();
    cursor = 1;
    for (int16_t entry = 1; entry <= EntryCount; ++entry)
        if (EntryName(entry) == pack) cursor = entry;
}

// The keys that act otherwise for packs and inside them; true when the key was taken here.
bool HandlePackKey(int16_t& cursor, uint8_t code, uint16_t attribute)
{
    const bool plain_file = attribute == dos_attr::Archive;
    if ((code == 'v' || code == 'V') && plain_file) {
        std::string method;
        const MemberState state = DosPackMemberState(EntryName(cursor), method);
        if (state != MemberState::Readable) {
            TellPackStatus(MemberStateText(state, method));
            return true;
        }
        if (!DosIsPack(EntryName(cursor))) return false;
        MemberState entered = MemberState::Readable;
        if (DosEnterPack(EntryName(cursor), entered) != dos_error::None) {
            TellPackStatus(MemberStateText(entered, ""));
            return true;
        }
        BuildListing();
        cursor = 1;
        return true;
    }
    if (!DosInsidePack()) return false;
    if (code == command::Esc || (code == command::Enter && DosAtPackTop() && EntryName(cursor) == "..")) {
        LeavePack(cursor);
        return true;
    }
    const bool changes = code == command::Enter || code == 'e' || code == 'E' || code == 'd' || code == 'D';
    if (changes && plain_file) {
        TellPackStatus(InsidePackText);
        return true;
    }
    return false;
}

void ShowEntryStatus(int16_t cursor)
{
    // An empty listing has no entry to describe.
    if (EntryCount < 1) return;
    const uint16_t attribute = EntryAttribute(Prefix.Str(), cursor);
    if (attribute != dos_attr::Archive) {
        GotoXY(FieldColumn, StatusRow);
        // A directory, a file made read-only, or an entry gone (the query fails) or no file any more (a
        // FIFO or a device in its place).
        if (IsDirectory(attribute))
            WriteText("Directory");
        else if (attribute == (dos_attr::Archive | dos_attr::ReadOnly))
            WriteText(ReadOnlyText);
        else
            WriteText(FileNotFoundText);
        return;
    }
    if (ShowMemberState(cursor)) return;
    DosFile file;
    switch (ProbeSauce(file, PrefixedName(cursor))) {
    case ProbeResult::OpenFailed:
        GotoXY(FieldColumn, StatusRow);
        WriteText(FileNotFoundText);
        return;
    case ProbeResult::TooSmall:
        GotoXY(FieldColumn, StatusRow);
        WriteText("File to small to contain sauce");
        break;
    case ProbeResult::NoRecord:
        GotoXY(FieldColumn, StatusRow);
        WriteText("File doesn`t contain sauce    ");
        break;
    case ProbeResult::RecordFound:
        // The fields as stored, full width: blanks and zero bytes alike show as blank cells.
        GotoXY(FieldColumn, TitleRow);
        WriteGlyphs(SauceRecord.Text(sauce_field::Title));
        GotoXY(FieldColumn, AuthorRow);
        WriteGlyphs(SauceRecord.Text(sauce_field::Author));
        GotoXY(FieldColumn, GroupRow);
        WriteGlyphs(SauceRecord.Text(sauce_field::Group));
        break;
    }
    CloseSauceFile(file);
}

// The list and the status after a command, with the notice of a command that could not be done.
void Redraw(int16_t cursor)
{
    DrawFileList(cursor, EntryCount);
    ShowPackPath();
    ShowEntryStatus(cursor);
    if (Notice.empty()) return;
    GotoXY(FieldColumn, StatusRow);
    WriteText(Notice);
    Notice.clear();
}

// "d": a file another program took away meanwhile, or one in a directory the user may not change (a
// shared directory with the sticky bit, another user's directory), is told about and stays listed.
void DeleteEntry(int16_t& cursor)
{
    const DosError error = DosDelete(EntryName(cursor));
    if (error != dos_error::None) {
        Notice =
            error == dos_error::FileNotFound || error == dos_error::PathNotFound ? FileNotFoundText : AccessDeniedText;
        return;
    }
    BuildListing();
    cursor = 1;
}

// Enter on anything but a plain file. Only a directory the user can enter is entered; one that is
// gone or closed to the user is told about, and the session goes on where it was. An entry that is
// no directory any more (removed, or replaced by a file) does nothing: the redraw shows what it is.
void EnterEntry(int16_t& cursor, uint16_t attribute)
{
    if (!IsDirectory(attribute)) return;
    // A directory without read and search permission would be entered into a listing without "..".
    const DosError error = attribute == dos_attr::Directory ? DosChDir(EntryName(cursor)) : dos_error::AccessDenied;
    if (error != dos_error::None) {
        Notice = error == dos_error::FileNotFound || error == dos_error::PathNotFound ? DirectoryNotFoundText
                                                                                      : AccessDeniedText;
        return;
    }
    BuildListing();
    cursor = 1;
}

void RestoreMainScreen(int16_t cursor, int16_t count)
{
    ShowScreenImage(BrowserScreen);
    DrawFileList(cursor, count);
    PaletteFadeIn(StepDelayMs);
}

void ShowHelp(int16_t cursor, int16_t count)
{
    PaletteFadeOut(StepDelayMs);
    ClrScr();
    ShowScreenImage(HelpScreen);
    PaletteFadeIn(StepDelayMs);
    // The key that closes the help stays in the buffer; the flush before the next command discards it.
    BiosWaitKey();
    PaletteFadeOut(StepDelayMs);
    ClrScr();
    RestoreMainScreen(cursor, count);
}

void StripEntry(int16_t cursor)
{
    const std::string name = EntryName(cursor);
    DosFile file;
    const ProbeResult result = ProbeSauce(file, name);
    if (result != ProbeResult::OpenFailed) CloseSauceFile(file);
    if (result != ProbeResult::RecordFound) return;
    // The copy is made beside the file and put in its place: a directory the user may not write
    // (another user's, or one closed meanwhile), or a shared one where only the file's owner may
    // replace it, is told about, and nothing is changed.
    if (!DosMayReplace(name)) {
        Notice = AccessDeniedText;
        return;
    }
    // The record as this probe read it is the one cut off, or nothing is.
    if (!StripSauce(name, &SauceRecord)) TellNotWritten();
}

void HandleBrowserKey(int16_t& cursor, uint8_t code, int16_t count, uint16_t attribute)
{
    const bool plain_file = attribute == dos_attr::Archive;
    switch (code) {
    // The letters that share a code with an extended key act as that key ("H" as Up, ";" as F1), and
    // F10 (44h) deletes like "D": the code alone decides.
    case command::Up:
        if (cursor > 1) --cursor;
        break;
    case command::Down:
        if (cursor < count) ++cursor;
        break;
    case command::PgUp: cursor = static_cast<int16_t>(cursor - PageStep > 1 ? cursor - PageStep : 1); break;
    case command::PgDn: cursor = static_cast<int16_t>(cursor + PageStep < count ? cursor + PageStep : count); break;
    case command::Home:
        if (cursor > 1) cursor = 1;
        break;
    case command::End:
        if (cursor < count) cursor = count;
        break;
    case 'v':
    case 'V':
        if (plain_file) {
            ViewFile(EntryName(cursor));
            RestoreMainScreen(cursor, count);
        }
        break;
    case 'e':
    case 'E':
        if (plain_file) StripEntry(cursor);
        break;
    case command::F1: ShowHelp(cursor, count); break;
    default: break;  // "d" is done by the loop; Enter and Esc end it
    }
    // An empty listing keeps the cursor on 1, where PgDn would have put it on 0.
    if (cursor < 1) cursor = 1;
}

}  // namespace

uint16_t EntryAttribute(const std::string& prefix, int16_t entry)
{
    if (entry < 1 || entry > EntryCount) return 0;
    uint16_t attr = 0;
    DosGetAttr(prefix + EntryName(entry), attr);
    return attr;
}

void RunBrowser(const std::string& prefix, const std::string& mask)
{
    Prefix.Assign(prefix);
    Mask.Assign(mask);
    BuildListing();
    ClrScr();
    ShowScreenImage(BrowserScreen);
    DrawFileList(1, EntryCount);
    PaletteFadeIn(StepDelayMs);
    int16_t cursor = 1;
    uint8_t code = 0;
    Notice.clear();
    do {
        Redraw(cursor);
        do {
            // Keys typed while the screen was redrawn are dropped: every command acts on a key
            // pressed after the redraw.
            FlushKeyboard();
            code = ReadCommandKey();
            // Asked after the key, not before the wait for it: the entry may have been removed or
            // made read-only meanwhile, and "v", "e" and "d" act only on what is a plain file now.
            const uint16_t attribute = EntryAttribute(Prefix.Str(), cursor);
            // A key taken for a pack does nothing else; the loop goes on and redraws.
            if (HandlePackKey(cursor, code, attribute)) code = 0;
            HandleBrowserKey(cursor, code, EntryCount, attribute);
            if ((code == 'D' || code == 'd') && attribute == dos_attr::Archive) DeleteEntry(cursor);
            Redraw(cursor);
        } while (code != command::Enter && code != command::Esc);
        if (code == command::Enter && EntryCount >= 1) {
            const uint16_t attribute = EntryAttribute(Prefix.Str(), cursor);
            if (attribute == dos_attr::Archive)
                RunSauceForm(PrefixedName(cursor), cursor, EntryCount);
            else
                EnterEntry(cursor, attribute);
        }
    } while (code != command::Esc);
}
