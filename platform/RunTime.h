// The run-time conventions of the programs: the exit chain, the normal end with an exit code and the
// run-time error line "Runtime error NNN at XXXX:XXXX." on standard output with NNN as the exit code.
#pragma once

#include <cstddef>
#include <cstdint>

// The run-time error numbers the programs raise. They also come back as a DOS service's result where
// its contract says so (a copy that moves fewer bytes than asked), hence the width of a DOS error code.
namespace run_error {
constexpr uint16_t ShortRead = 100;    // a read that delivered fewer bytes than asked
constexpr uint16_t ShortWrite = 101;   // a write that stored fewer bytes than asked
constexpr uint16_t RangeError = 201;   // an index outside its table
constexpr uint16_t OutOfMemory = 203;  // no memory for a block the program needs
}  // namespace run_error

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
    if (index < 1 || static_cast<std::size_t>(index) > count) RunError(run_error::RangeError);
    return static_cast<std::size_t>(index - 1);
}

// Tests: what Halt and RunError finally do after the chain and the output, in place of ending the
// process (a test throws, so the program under test unwinds back into the test).
using Terminator = void (*)(int exit_code);
void SetTerminator(Terminator terminator);
void ResetRunTime();  // empties the exit chain
