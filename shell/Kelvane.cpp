#include "shell/Kelvane.h"

#include <cstring>
#include <vector>

#include "browser/Browser.h"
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

namespace {

constexpr const char* ModuleName = "DUZ.MOD";

bool FileHolds(const std::string& name, const uint8_t* bytes, std::size_t size)
{
    DosFile file;
    if (DosOpen(file, name, OpenMode::Read) != dos_error::None) return false;
    int64_t file_size = 0;
    bool same = DosFileSize(file, file_size) == dos_error::None && file_size == static_cast<int64_t>(size);
    if (same) {
        std::vector<uint8_t> held(size);
        uint32_t done = 0;
        same = DosRead(file, held.data(), static_cast<uint32_t>(size), done) == dos_error::None && done == size &&
               std::memcmp(held.data(), bytes, size) == 0;
    }
    DosClose(file);
    return same;
}

// An outside end (a signal, the window closed) still removes the module file.
void RemoveModuleFile()
{
    if (ModuleFileWritten) DosDelete(ModuleFileName);
    ModuleFileWritten = false;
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
    ModuleFileName = ChooseModuleFileName(module, size);
    delete[] module;
    ExtractModule(ModuleFileName);
    ModuleFileWritten = true;
    AddExitProc(RemoveModuleFile);
    PlayerLoad(ModuleFileName);
    if (ModuleLoaded != 0) PlayerStart(1);
    Delay(150);
}

}  // namespace

bool DetectWindows() { return false; }

std::string ChooseModuleFileName(const uint8_t* module, std::size_t size)
{
    std::vector<std::string> taken;
    SearchRec rec;
    for (DosError e = DosFindFirst("./*", 0x16, rec); e == dos_error::None; e = DosFindNext(rec))
        if (DosNamesMatch(rec.Name, ModuleName)) taken.push_back(rec.Name);
    DosFindClose(rec);
    if (taken.empty()) return ModuleName;
    if (taken.size() == 1 && FileHolds(taken[0], module, size)) return taken[0];
    std::string path;
    Check(DosCreateTemporary(path));
    return path;
}

void KelvaneMain()
{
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
        Check(DosDelete(ModuleFileName));
        ModuleFileWritten = false;
    }
    ClrScr();
    ShowScreenImage(ExitScreen);
    ShowCursor();
    GotoXY(1, 24);
    PaletteFadeIn(10);
    Halt(0);
}
