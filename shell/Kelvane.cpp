#include "shell/Kelvane.h"

#include <cstring>
#include <vector>

#include "browser/Browser.h"
#include "platform/Backend.h"
#include "platform/DosSafeFile.h"
#include "platform/Keyboard.h"
#include "platform/RunTime.h"
#include "platform/TextScreen.h"
#include "platform/audio/ModulePlayer.h"
#include "sauce/TypeCatalogue.h"
#include "screen/Screen.h"
#include "screen/ScreenImages.h"
#include "shell/ResourceTrailer.h"
#include "viewer/AnsiInterpreter.h"

bool WindowsDetected = false;
DosDirHandle StartDirectory;
std::string ModuleFileName;
bool ModuleFileWritten = false;
DosFile ModuleFile;

namespace {

constexpr const char* ModuleName = "DUZ.MOD";
// The directory the module file was made in, held: the file is removed from there at the end, wherever
// the browser is when the program ends.
DosDirHandle ModuleDirectory;

bool OpenFileHolds(DosFile& file, const uint8_t* bytes, std::size_t size)
{
    int64_t file_size = 0;
    bool same = DosFileSize(file, file_size) == dos_error::None && file_size == static_cast<int64_t>(size);
    if (same) {
        std::vector<uint8_t> held(size);
        uint32_t done = 0;
        same = DosSeek(file, 0) == dos_error::None &&
               DosRead(file, held.data(), static_cast<uint32_t>(size), done) == dos_error::None && done == size &&
               std::memcmp(held.data(), bytes, size) == 0;
    }
    return same;
}

// Every end (a signal, the window closed, a run-time error, a module write that failed) removes the
// module file, and only the very file start-up made: not a file the user put in its place.
void RemoveModuleFile()
{
    if (ModuleFileWritten) DosDeleteOwnFile(ModuleDirectory, ModuleFileName, ModuleFile);
    ModuleFileWritten = false;
    DosHoldOwnFile(nullptr);
    if (ModuleFile.IsOpen()) DosClose(ModuleFile);
}

void StartMusic()
{
    switch (SoundCard) {
    case 1: WriteLine("Soundcard_Dectected : Sound Blaster"); break;
    case 2: WriteLine("Soundcard_Dectected : Sound Blaster PRO"); break;
    default: WriteLine("Soundcard_Dectected : Gravis Ultrasound"); break;
    }
    uint8_t* module = LoadResource(1);
    const uint16_t size = ResourceSize(1);
    Check(DosHoldCurDir(ModuleDirectory));
    const ModulePlace place = OpenModuleFile(module, size);
    delete[] module;
    if (place == ModulePlace::None) {
        // A read-only collection and no temporary directory to write: as without a card, but said.
        WriteLine(NoModulePlaceText);
        Delay(150);
        return;
    }
    ModuleFileName = ModuleFile.name;
    ModuleFileWritten = true;
    AddExitProc(RemoveModuleFile);
    // The strip puts a new file under the name of the file it strips: a module file given a record and
    // stripped again stays the program's own.
    DosHoldOwnFile(&ModuleFile);
    if (place == ModulePlace::Created) ExtractModule(ModuleFile);
    PlayerLoad(ModuleFileName);
    if (ModuleLoaded != 0) PlayerStart(1);
    Delay(150);
}

}  // namespace

bool DetectWindows() { return false; }

ModulePlace OpenModuleFile(const uint8_t* module, std::size_t size)
{
    std::vector<std::string> taken;
    SearchRec rec;
    for (DosError e = DosFindFirst("./*", 0x16, rec); e == dos_error::None; e = DosFindNext(rec))
        if (DosNamesMatch(rec.Name, ModuleName)) taken.push_back(rec.Name);
    DosFindClose(rec);
    if (taken.empty()) {
        // Exclusive: a name that came into being since the search (a link planted there, another
        // instance's file) is never written through.
        const DosError error = DosCreateNew(ModuleFile, ModuleName);
        if (error == dos_error::None) {
            Check(DosLockFile(ModuleFile));
            return ModulePlace::Created;
        }
        // A directory the user may not write (a read-only collection), one without room for another
        // entry, or a name taken meanwhile: the private file instead.
        if (error != dos_error::AccessDenied && error != dos_error::FileExists && error != dos_error::DiskFull)
            Check(error);
    } else if (taken.size() == 1 && DosOpen(ModuleFile, taken[0], OpenMode::Read, Links::Refuse) == dos_error::None) {
        // A copy of the module that nobody holds is an earlier run's leftover, taken over as it is; one
        // that another instance holds locked is that instance's, and stays its own.
        if (OpenFileHolds(ModuleFile, module, size) && DosLockFile(ModuleFile) == dos_error::None)
            return ModulePlace::Reused;
        DosClose(ModuleFile);
    }
    if (DosCreateTemporary(ModuleFile) != dos_error::None) return ModulePlace::None;
    Check(DosLockFile(ModuleFile));
    return ModulePlace::Created;
}

void KelvaneMain()
{
    DosReportFileSizeLimit();
    InitTextScreen();
    BindCanvas();
    InitResourceTrailer();

    WindowsDetected = DetectWindows();
    TextColor(7);
    WriteLine(WindowsDetected ? "Windows_Detected : TRUE (Scrolling may be jerky)" : "Windows_Detected : FALSE");
    PlayerInit(0, 0, 0, 0);
    if (SoundCard != 0) {
        StartMusic();
    } else {
        WriteLine("Soundcard_Dectected : FALSE");
        Delay(150);
    }

    PaletteFadeOut(20);
    ClrScr();
    HideCursor();
    ShowScreenImage(TitleScreen);
    PaletteFadeIn(20);
    // The key that ends the title stays in the buffer; the browser's flush discards it.
    BiosWaitKey();
    PaletteFadeOut(20);

    Check(DosHoldCurDir(StartDirectory));
    FillTypeCatalogue();
    RunBrowser("./", "*.*");

    PaletteFadeOut(10);
    Check(DosReturnToDir(StartDirectory));
    if (ModuleFileWritten) {
        Check(DosDeleteOwnFile(ModuleDirectory, ModuleFileName, ModuleFile));
        ModuleFileWritten = false;
        DosHoldOwnFile(nullptr);
        Check(DosClose(ModuleFile));
    }
    ClrScr();
    ShowScreenImage(ExitScreen);
    ShowCursor();
    GotoXY(1, 24);
    PaletteFadeIn(10);
    // The exit screen is to be seen, as it stays above the prompt of a terminal.
    HoldFinalScreen();
    Halt(0);
}
