// The services through which a file is changed only as a whole and only where it is still the file
// meant: a copy that keeps a sparse file's holes, its permissions and extended attributes; the checks that
// a name or a stamp still stands for an open file; and the replace that puts a new file in place of an
// old one in one step. The program's own file, which a replace may take the place of, is held here.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Dos.h"

// Gives target the permission bits of source, its owner and group where the process may set them, and
// its extended attributes (ACLs among them) where the file system keeps them.
DosError DosCopyOwnership(DosFile& source, DosFile& target);
// Copies the first count bytes of source to the start of target, by position (the files' positions
// stay), keeping the holes of a sparse file as holes; target ends up exactly count bytes long. 100 when
// source holds fewer bytes, 101 when the disk is full or the file-size limit is reached.
DosError DosCopyData(DosFile& source, DosFile& target, int64_t count);
// Whether the name, links followed, still names the open file (same device and inode).
bool DosNamesFile(const std::string& name, const DosFile& file);
// What any program's write to the file changes: its size and its modification time, to the nanosecond
// where the file system keeps it so.
struct DosFileStamp {
    int64_t size = 0;
    int64_t modified_ns = 0;
    bool operator==(const DosFileStamp&) const = default;
};
DosError DosGetStamp(DosFile& file, DosFileStamp& stamp);
// Deletes name (relative to the held directory, or a whole path) only when it is still the open file
// itself, not a link to it nor another file put in its place: error 2 when the file is gone from there.
DosError DosDeleteOwnFile(const DosDirHandle& dir, const std::string& name, const DosFile& file);
// The final target of a chain of symbolic links as a path; a name that is no link comes back unchanged.
DosError DosFinalTarget(const std::string& name, std::string& target);
// Puts the file `from` in place of `to` in one step: `to` names either its old file or the new one, at
// every moment. (DosRename refuses an existing `to`, as DOS did.) When `to` is the program's own file
// (DosHoldOwnFile), the new file becomes the own file, held open and locked in its place.
DosError DosReplace(const std::string& from, const std::string& to);
// The one file the program holds open as its own (nullptr: none), which it may itself replace under its
// name, as a strip does; the hold then goes over to the file put in its place.
void DosHoldOwnFile(DosFile* file);
// Whether the user may put a new file in place of the file that name leads to (links followed): make
// one in the directory that holds it, which may be read-only or closed to the user, and replace the old
// one there, which a shared directory with the sticky bit allows only to the owner of the file or of the
// directory, and to root.
bool DosMayReplace(const std::string& name);
