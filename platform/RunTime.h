// The run-time conventions of the programs: the exit chain, the normal end with an exit code and the
// run-time error line "Runtime error NNN at XXXX:XXXX." on standard output with NNN as the exit code.
#pragma once

#include <cstdint>
#include <cstddef>

using ExitProc = void (*)();

// Hooks a routine into the exit chain; the chain runs, newest first, on every end after the hook.
void AddExitProc(ExitProc proc);

[[noreturn]] void Halt(int exit_code);
// The place is the caller's code address relative to the program image, as two groups of four hex digits.
[[noreturn]] void RunError(int error_code);
[[noreturn]] void RunErrorAt(int error_code, const void* place);

// Tables indexed from 1: raises run-time error 201 when index is outside 1..count.
inline std::size_t CheckIndex(long index, std::size_t count)
{
    if (index < 1 || static_cast<std::size_t>(index) > count) RunError(201);
    return static_cast<std::size_t>(index - 1);
}

// Tests: what Halt and RunError finally do after the chain and the output, in place of ending the
// process (a test throws, so the program under test unwinds back into the test).
using Terminator = void (*)(int exit_code);
void SetTerminator(Terminator terminator);
void ResetRunTime();  // empties the exit chain
