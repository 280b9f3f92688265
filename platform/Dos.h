// DOS-style services over the Linux file system: files of 1-byte records, the directory search with its
// attributes, the current directory and the date. Every call returns a DOS error code (0 = success) that
// the caller checks at once; the Check* helpers end the program under the run-time error convention.
// The services that change a file only as a whole and only while it is the file meant (the copy, the
// identity and stamp checks, the replace) are declared in DosSafeFile.h.
//
// DOS attributes as they map here (attributes follow symbolic links):
//   10h  a directory the user can enter and read
//   20h  a regular file with a write permission bit that the user can open for reading and writing
//   21h  any other regular file (no write bits, or Linux refuses the write open: a running program)
//   02h  a name beginning with "." (not ".."): hidden; the search never returns it
//   04h  sockets, FIFOs, devices; 11h a directory the user cannot enter
// A dangling link or a name that does not exist: the query fails with error 2.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using DosError = uint16_t;

// The DOS error codes. A service may also answer with a run-time error number (run_error in RunTime.h)
// where the call's contract says so: a copy that reads or stores fewer bytes than asked.
namespace dos_error {
constexpr DosError None = 0;
constexpr DosError InvalidFunction = 1;
constexpr DosError FileNotFound = 2;
constexpr DosError PathNotFound = 3;
constexpr DosError TooManyOpenFiles = 4;
constexpr DosError AccessDenied = 5;
constexpr DosError InvalidHandle = 6;
constexpr DosError InsufficientMemory = 8;
constexpr DosError InvalidData = 13;
constexpr DosError NoMoreFiles = 18;
constexpr DosError SeekError = 25;
constexpr DosError WriteFault = 29;
constexpr DosError LockViolation = 33;
constexpr DosError DiskFull = 39;
constexpr DosError FileExists = 80;
}  // namespace dos_error

namespace dos_attr {
constexpr uint16_t ReadOnly = 0x01;
constexpr uint16_t Hidden = 0x02;
constexpr uint16_t System = 0x04;
constexpr uint16_t Directory = 0x10;
constexpr uint16_t Archive = 0x20;
}  // namespace dos_attr

enum class OpenMode { Read, Write, ReadWrite };

// A file variable: closed until an open or create succeeds.
struct DosFile {
    int fd = -1;
    std::string name;
    bool IsOpen() const { return fd >= 0; }
};

// An existing regular file (a link is followed to one). Whatever else the name may come to stand for
// between the listing and the open (a FIFO, a device, a directory) is refused with error 5, and the open
// never waits for a FIFO's other end. With Links::Refuse a symbolic link is refused too (error 5).
enum class Links { Follow, Refuse };
DosError DosOpen(DosFile& file, const std::string& name, OpenMode mode, Links links = Links::Follow);
DosError DosCreate(DosFile& file, const std::string& name);  // created or truncated, read/write
// Function 5Bh: creates a file that must not exist yet (error 80 when the name is taken), read/write,
// readable and writable by the owner only until DosCopyOwnership gives it another file's permissions.
DosError DosCreateNew(DosFile& file, const std::string& name);
DosError DosClose(DosFile& file);
// Function 68h: commits the file's data to the disk.
DosError DosCommit(DosFile& file);
// Function 40h with a count of 0: the file ends at size (its position stays).
DosError DosTruncate(DosFile& file, int64_t size);
// Function 5Ch over the whole file, as an advisory lock held until the file is closed: error 33 (lock
// violation) when another open of it holds one.
DosError DosLockFile(DosFile& file);
// Creates a new empty file that only its owner may read, in the system's temporary directory, open for
// reading and writing; file.name is its whole path. That directory is TMPDIR, or /tmp when TMPDIR is
// not set or no file can be made there (it does not exist, or the user may not write it).
DosError DosCreateTemporary(DosFile& file);
// Tests: the directory in place of /tmp ("" returns to it).
void SetFallbackTemporaryDirForTests(const std::string& dir);
// Whether two names are the one name DOS would see: equal but for the case of ASCII letters.
bool DosNamesMatch(std::string_view a, std::string_view b);
// True when the name is taken by any entry, hidden ones and dangling links included.
bool DosNameExists(const std::string& name);
// True when the name itself is a symbolic link (not followed; false when it names nothing).
bool DosIsLink(const std::string& name);
// The longest name, in bytes, that the directory holding `name` takes for an entry (NAME_MAX, or less
// on a file system with shorter names).
std::size_t DosNameMax(const std::string& name);
// done receives the count moved; a short count is no error here (CheckRead/CheckWrite make it one).
DosError DosRead(DosFile& file, void* buffer, uint32_t count, uint32_t& done);
DosError DosWrite(DosFile& file, const void* buffer, uint32_t count, uint32_t& done);
DosError DosSeek(DosFile& file, int64_t position);
DosError DosFileSize(DosFile& file, int64_t& size);
DosError DosDelete(const std::string& name);
DosError DosRename(const std::string& from, const std::string& to);
DosError DosGetAttr(const std::string& name, uint16_t& attr);  // function 4300h; attr 0 on failure
DosError DosGetCurDir(std::string& path);                      // the whole path, "/"-separated
DosError DosChDir(const std::string& path);
// The current directory held open, so that the program finds its way back even when the directory was
// renamed or its path is longer than any DOS path.
struct DosDirHandle {
    int fd = -1;
    std::string path;
};
DosError DosHoldCurDir(DosDirHandle& handle);
// Back into the held directory: error 3 when it has been removed meanwhile (a removed directory can
// still be entered through a handle, but no file can be made in it).
DosError DosReturnToDir(const DosDirHandle& handle);

// The directory search (functions 4Eh/4Fh). The mask's last component takes DOS wildcards: "*.*" and "*"
// match every name; otherwise "*" and "?" match as in DOS, case-sensitively. With a search attribute of
// 10h it returns plain files and directories, never hidden ones; "." and ".." are returned as DOS does,
// but no ".." at the file system's root.
struct DosFound {
    std::string Name;
    uint16_t Attr = 0;
    int64_t Size = 0;
};
enum class EntryKind : uint8_t { Plain, Directory, Link, Other };  // Other: FIFOs, devices, sockets
struct SearchRec {
    std::string Name;  // the whole name
    uint16_t Attr = 0;
    int64_t Size = 0;
    void* handle = nullptr;  // the open directory; released by DosFindClose or when the search ends
    std::string dir;
    std::string mask;
    uint16_t search_attr = 0;
    // A search of a pack's folder: every entry of the folder, and the next to look at.
    bool in_pack = false;
    std::vector<DosFound> pack_entries;
    std::size_t pack_next = 0;
    bool at_root = false;               // the directory is the file system's root: no ".."
    EntryKind Kind = EntryKind::Other;  // set by DosScanFirst and DosScanNext only
};
DosError DosFindFirst(const std::string& path_and_mask, uint16_t search_attr, SearchRec& rec);
DosError DosFindNext(SearchRec& rec);  // 18 when no more names
void DosFindClose(SearchRec& rec);

// A quicker search of the same names for a caller that decides by the kind of an entry first: Name and
// Kind only, the kind as the directory itself tells it (lstat only where the file system gives no type),
// no attribute and no size (ask DosGetAttr where the attribute decides). Hidden names and "." are never
// returned, ".." (a directory) as by DosFindNext. Ended by DosFindClose, like the search above; 18 when no more names.
DosError DosScanFirst(const std::string& path_and_mask, SearchRec& rec);
DosError DosScanNext(SearchRec& rec);

struct DosDate {
    uint16_t year;
    uint8_t month;
    uint8_t day;
};
DosDate DosGetDate();                       // function 2Ah, from the local date
void SetDateForTests(const DosDate* date);  // nullptr returns to the real date

// A write past the file-size limit (RLIMIT_FSIZE) is a short write, reported like a full disk, instead of
// a signal that ends the program on the spot. Called once at start-up.
void DosReportFileSizeLimit();

// Checked forms: a non-zero code ends the program with that run-time error at the caller's place.
void Check(DosError code);
void CheckRead(DosFile& file, void* buffer, uint32_t count);         // 100 on a short read
void CheckWrite(DosFile& file, const void* buffer, uint32_t count);  // 101 on a short write

// Packs: an archive opened read-only as a directory. Once entered, the current directory is a folder of
// the pack: the search lists it ("." and ".." first; ".." at the pack's top leads back out), the attribute
// query gives 10h for its folders and 20h for its members, a change of directory moves among its folders,
// and an open reads a member into memory (never onto a disk), for any mode, to be read only. Every call
// that would change something in the pack (write, truncate, create, delete, rename) is refused with error
// 5. Names beginning with "/" always name the file system. The service lives below these calls and is
// installed by the program that opens packs; without it no file is a pack.
enum class MemberState { Readable, MethodNotRead, Encrypted, Damaged, TooLarge };
struct DosPackService;
void DosInstallPackService(const DosPackService* service);
// Whether the file, by its content, is a pack the service reads.
bool DosIsPack(const std::string& name);
// Into the pack as its top folder: error 13 (invalid data) when it is damaged or holds no member, 5
// with encrypted headers; state tells which (Damaged or Encrypted).
DosError DosEnterPack(const std::string& name, MemberState& state);
// Out of the innermost pack, from whichever of its folders, to the folder that holds it; the bare name
// of the pack it left, or "" when the current directory is in no pack.
std::string DosLeavePack();
bool DosInsidePack();
bool DosAtPackTop();  // in a pack's top folder, where ".." leads out
// Why the member cannot be read (Readable when it can, or when the name is no member); method names a
// method not read. Reads the member when only reading tells; the next open then reads it no second time.
MemberState DosPackMemberState(const std::string& name, std::string& method);
