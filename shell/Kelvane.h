// The main program of Kelvane: the start-up sequence around one call of the browser, and the shutdown
// that restores the start directory, removes the module file and leaves the exit screen.
#pragma once

#include <string>

#include "platform/Dos.h"

// Read-only outside this module.
extern bool WindowsDetected;
extern DosDirHandle StartDirectory;
extern std::string ModuleFileName;  // where start-up wrote the music module, when it did
extern bool ModuleFileWritten;

// Without the DOS multiplex interrupt there is no Windows underneath: false.
bool DetectWindows();

// Runs the whole program on the selected back-end and ends it with Halt (or a run-time error).
[[noreturn]] void KelvaneMain();

// The name the module is written under: "DUZ.MOD" in the current directory, unless a file of that name
// (in any letter case) is there and is not a copy of the module, which is then left alone and a private
// temporary file is used instead. A byte-identical copy is a leftover of an earlier run and is reused.
std::string ChooseModuleFileName(const uint8_t* module, std::size_t size);
