// What the files of the DOS services share and no other file includes: the one mapping of Linux errors
// to DOS codes, the attribute of an entry, and the way a name reaches the installed pack service.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Dos.h"

struct DosPackService;

namespace dos_internal {

DosError FromErrno(int error);
// The attribute of an entry; `size` (where given) gets its size from the same look, 0 where none was made.
uint16_t AttributeOf(const std::string& path, const std::string& name, DosError& error, int64_t* size = nullptr);
const DosPackService* InstalledPacks();  // nullptr: none installed
// A name the pack service answers for: a relative one while the current directory is in a pack.
bool InPack(const std::string& name);
// The name as the pack service takes it, without leading "./".
std::string PackName(const std::string& name);

}  // namespace dos_internal
