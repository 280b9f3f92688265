#include "platform/Dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/DosPackService.h"
#include "platform/RunTime.h"

namespace {

DosError FromErrno(int error)
{
    switch (error) {
    case 0: return dos_error::None;
    case ENOENT: return dos_error::FileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return dos_error::PathNotFound;
    case EMFILE:
    case ENFILE: return dos_error::TooManyOpenFiles;
    case EBADF: return dos_error::InvalidHandle;
    case EEXIST: return dos_error::FileExists;
    case ENOMEM: return dos_error::InsufficientMemory;
    case ENOSPC:
    case EDQUOT: return dos_error::DiskFull;
    case EIO: return dos_error::WriteFault;
    default: return dos_error::AccessDenied;  // EACCES, EPERM, EROFS, ETXTBSY, EISDIR, EBUSY, ...
    }
}

std::string DirectoryOf(const std::string& path_and_mask, std::string& mask)
{
    const auto slash = path_and_mask.find_last_of('/');
    if (slash == std::string::npos) {
        mask = path_and_mask;
        return ".";
    }
    mask = path_and_mask.substr(slash + 1);
    return slash == 0 ? "/" : path_and_mask.substr(0, slash);
}

// DOS wildcards over whole names: "*" any run, "?" any one character. "*.*" matches every name, with or
// without a dot, as it did on DOS.
bool WildMatch(const char* mask, const char* name)
{
    if (*mask == '\0') return *name == '\0';
    if (*mask == '*') {
        for (const char* n = name;; ++n) {
            if (WildMatch(mask + 1, n)) return true;
            if (*n == '\0') return false;
        }
    }
    if (*name == '\0') return false;
    if (*mask == '?' || *mask == *name) return WildMatch(mask + 1, name + 1);
    return false;
}

bool MaskMatches(const std::string& mask, const std::string& name)
{
    if (mask.empty() || mask == "*" || mask == "*.*") return true;
    return WildMatch(mask.c_str(), name.c_str());
}

bool IsRoot(const std::string& dir)
{
    struct stat here {
    }, parent{};
    if (stat(dir.c_str(), &here) != 0) return false;
    if (stat((dir + "/..").c_str(), &parent) != 0) return false;
    return here.st_dev == parent.st_dev && here.st_ino == parent.st_ino;
}

// The attribute of an entry; `size` (where given) gets its size from the same look, 0 where none was made.
uint16_t AttributeOf(const std::string& path, const std::string& name, DosError& error, int64_t* size = nullptr)
{
    error = dos_error::None;
    if (size != nullptr) *size = 0;
    if (name.size() > 1 && name[0] == '.' && name != "..") return dos_attr::Hidden;
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        error = FromErrno(errno);
        return 0;
    }
    if (size != nullptr) *size = static_cast<int64_t>(info.st_size);
    if (S_ISDIR(info.st_mode))
        return access(path.c_str(), R_OK | X_OK) == 0 ? dos_attr::Directory : dos_attr::Directory | dos_attr::ReadOnly;
    if (!S_ISREG(info.st_mode)) return dos_attr::System;
    // The DOS read-only bit was a property of the file, so a file without write bits stays read-only
    // even for root; and a file Linux will not open for writing (a running program) is one too.
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return dos_attr::Archive | dos_attr::ReadOnly;
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return dos_attr::Archive | dos_attr::ReadOnly;
    close(fd);
    return dos_attr::Archive;
}

std::string BaseName(const std::string& path)
{
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const auto slash = trimmed.find_last_of('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

const DosDate* date_override = nullptr;

const DosPackService* Packs = nullptr;

// A name the pack service answers for: a relative one while the current directory is in a pack.
bool InPack(const std::string& name) { return Packs != nullptr && Packs->inside() && (name.empty() || name[0] != '/'); }

std::string PackName(const std::string& name)
{
    std::string_view rest = name;
    while (rest.size() >= 2 && rest.substr(0, 2) == "./") rest.remove_prefix(2);
    return std::string(rest);
}

// Every open and create of a file variable: the descriptor and the name, or the DOS error.
DosError OpenInto(DosFile& file, const std::string& name, int flags, mode_t mode = 0)
{
    const int fd = open(name.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode);
    if (fd < 0) return FromErrno(errno);
    file.fd = fd;
    file.name = name;
    return dos_error::None;
}

}  // namespace

DosError DosOpen(DosFile& file, const std::string& name, OpenMode mode, Links links)
{
    if (InPack(name)) return Packs->open(file, PackName(name));
    int flags = O_NONBLOCK;
    switch (mode) {
    case OpenMode::Read: flags |= O_RDONLY; break;
    case OpenMode::Write: flags |= O_WRONLY; break;
    case OpenMode::ReadWrite: flags |= O_RDWR; break;
    }
    if (links == Links::Refuse) flags |= O_NOFOLLOW;
    // DOS files are disk files. Looking first keeps the open away from devices, whose open alone can act
    // (a tape rewinds, a modem line hangs up); non-blocking, the open never waits on a FIFO that took the
    // name after the look; and the look at the open file settles it.
    struct stat info {};
    if (stat(name.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return dos_error::AccessDenied;
    const DosError error = OpenInto(file, name, flags);
    if (error != dos_error::None)
        return error == dos_error::PathNotFound && links == Links::Refuse ? dos_error::AccessDenied : error;
    if (fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(file.fd);
        file.fd = -1;
        return dos_error::AccessDenied;
    }
    const int status = fcntl(file.fd, F_GETFL);
    if (status >= 0) fcntl(file.fd, F_SETFL, status & ~O_NONBLOCK);
    return dos_error::None;
}

DosError DosCreate(DosFile& file, const std::string& name)
{
    if (InPack(name)) return dos_error::AccessDenied;
    return OpenInto(file, name, O_RDWR | O_CREAT | O_TRUNC, 0666);
}

DosError DosCreateNew(DosFile& file, const std::string& name)
{
    if (InPack(name)) return dos_error::AccessDenied;
    return OpenInto(file, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
}

DosError DosCommit(DosFile& file)
{
    if (file.fd < 0) return dos_error::InvalidHandle;
    return fsync(file.fd) == 0 ? dos_error::None : FromErrno(errno);
}

namespace {

// Every extended attribute of source onto target. Those the process may not set (trusted.*, a security
// label without the privilege) or the file system does not keep are passed over; any other failure is
// an error, so a copy is never silently poorer than its original.
DosError CopyExtendedAttributes(int source, int target)
{
    std::vector<char> names;
    for (;;) {
        const ssize_t length = flistxattr(source, nullptr, 0);
        if (length < 0) return errno == ENOTSUP ? dos_error::None : FromErrno(errno);
        if (length == 0) return dos_error::None;
        names.resize(static_cast<std::size_t>(length));
        const ssize_t got = flistxattr(source, names.data(), names.size());
        if (got >= 0) {
            names.resize(static_cast<std::size_t>(got));
            break;
        }
        if (errno != ERANGE) return FromErrno(errno);
    }
    std::vector<char> value;
    for (std::size_t at = 0; at < names.size(); at += std::char_traits<char>::length(names.data() + at) + 1) {
        const char* name = names.data() + at;
        ssize_t length = -1;
        for (;;) {
            length = fgetxattr(source, name, nullptr, 0);
            if (length < 0) break;
            value.resize(static_cast<std::size_t>(length) + 1);
            length = fgetxattr(source, name, value.data(), value.size());
            if (length >= 0 || errno != ERANGE) break;
        }
        if (length < 0) {
            if (errno == ENODATA) continue;  // removed meanwhile
            return FromErrno(errno);
        }
        if (fsetxattr(target, name, value.data(), static_cast<std::size_t>(length), 0) != 0) {
            if (errno == EPERM || errno == EACCES || errno == ENOTSUP) continue;
            return errno == ENOSPC || errno == EDQUOT ? run_error::ShortWrite : FromErrno(errno);
        }
    }
    return dos_error::None;
}

// A range of bytes from one position to the same position of the other file, in the kernel where it
// can; read and write where it cannot (another file system, an old kernel).
DosError CopyRange(int source, int target, off_t from, off_t to)
{
    bool in_kernel = true;
    std::vector<uint8_t> block;
    while (from < to) {
        const auto want = static_cast<std::size_t>(std::min<off_t>(to - from, off_t{1} << 30));
        ssize_t moved = -1;
        if (in_kernel) {
            off_t in = from, out = from;
            moved = copy_file_range(source, &in, target, &out, want, 0);
            if (moved < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
                in_kernel = false;
                continue;
            }
        } else {
            if (block.empty()) block.resize(128 * 1024);
            const std::size_t piece = std::min(want, block.size());
            moved = pread(source, block.data(), piece, from);
            if (moved > 0) {
                ssize_t put = 0;
                while (put < moved) {
                    const ssize_t n =
                        pwrite(target, block.data() + put, static_cast<std::size_t>(moved - put), from + put);
                    if (n < 0 && errno == EINTR) continue;
                    if (n <= 0) {
                        if (n < 0 && errno != ENOSPC && errno != EDQUOT && errno != EFBIG) return FromErrno(errno);
                        return run_error::ShortWrite;
                    }
                    put += n;
                }
            }
        }
        if (moved < 0) {
            if (errno == EINTR) continue;
            if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) return run_error::ShortWrite;
            return FromErrno(errno);
        }
        if (moved == 0) return run_error::ShortRead;
        from += moved;
    }
    return dos_error::None;
}

}  // namespace

DosError DosCopyOwnership(DosFile& source, DosFile& target)
{
    struct stat info {};
    if (fstat(source.fd, &info) != 0) return FromErrno(errno);
    // Owner first: a change of owner may clear the set-id bits, which the mode then puts back. A user
    // may not give a file away; the group can still be the original's when the user belongs to it.
    if (fchown(target.fd, info.st_uid, info.st_gid) != 0) {
        const int group_only = fchown(target.fd, static_cast<uid_t>(-1), info.st_gid);
        (void)group_only;
    }
    if (fchmod(target.fd, info.st_mode & 07777) != 0) return FromErrno(errno);
    // After the mode: an access ACL set afterwards stays whole.
    return CopyExtendedAttributes(source.fd, target.fd);
}

DosError DosCopyData(DosFile& source, DosFile& target, int64_t count)
{
    if (source.fd < 0 || target.fd < 0) return dos_error::InvalidHandle;
    const off_t end = static_cast<off_t>(count > 0 ? count : 0);
    // Only the stretches that hold data are copied; the holes between them stay holes in the copy, and
    // the length set at the end makes a hole of a trailing one.
    for (off_t at = 0; at < end;) {
        off_t data = lseek(source.fd, at, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO) break;  // nothing but a hole from here to the end of the file
            if (errno != EINVAL) return FromErrno(errno);
            data = at;  // a file system that does not tell: all of it is data
        }
        if (data >= end) break;
        off_t hole = lseek(source.fd, data, SEEK_HOLE);
        if (hole < 0 || hole > end) hole = end;
        const DosError error = CopyRange(source.fd, target.fd, data, hole);
        if (error != dos_error::None) return error;
        at = hole;
    }
    struct stat info {};
    if (fstat(source.fd, &info) != 0) return FromErrno(errno);
    if (info.st_size < end) return run_error::ShortRead;
    if (ftruncate(target.fd, end) != 0)
        return errno == EFBIG || errno == ENOSPC ? run_error::ShortWrite : FromErrno(errno);
    return dos_error::None;
}

DosError DosTruncate(DosFile& file, int64_t size)
{
    if (file.fd < 0) return dos_error::InvalidHandle;
    if (size < 0) return dos_error::SeekError;
    return ftruncate(file.fd, static_cast<off_t>(size)) == 0 ? dos_error::None : FromErrno(errno);
}

bool DosNamesFile(const std::string& name, const DosFile& file)
{
    struct stat named {
    }, held{};
    if (file.fd < 0 || stat(name.c_str(), &named) != 0 || fstat(file.fd, &held) != 0) return false;
    return named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

DosError DosLockFile(DosFile& file)
{
    if (file.fd < 0) return dos_error::InvalidHandle;
    while (flock(file.fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        return errno == EWOULDBLOCK ? dos_error::LockViolation : FromErrno(errno);
    }
    return dos_error::None;
}

DosError DosFinalTarget(const std::string& name, std::string& target)
{
    struct stat info {};
    if (lstat(name.c_str(), &info) != 0) return FromErrno(errno);
    if (!S_ISLNK(info.st_mode)) {
        target = name;
        return dos_error::None;
    }
    char* resolved = realpath(name.c_str(), nullptr);
    if (resolved == nullptr) return FromErrno(errno);
    target = resolved;
    std::free(resolved);
    return dos_error::None;
}

namespace {

DosFile* own_file = nullptr;
std::string fallback_temporary_dir;

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A private file made new in dir, or the error. Its name is a whole path, so that it can be removed
// from wherever the program is when it ends, also for a TMPDIR given relative.
DosError CreateTemporaryIn(const std::string& dir, DosFile& file)
{
    std::string base = dir;
    if (base.front() != '/') {
        std::string here;
        const DosError error = DosGetCurDir(here);
        if (error != dos_error::None) return error;
        base = here + "/" + base;
    }
    std::string pattern = base + "/kelvane-XXXXXX";
    const int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return FromErrno(errno);
    file.fd = fd;
    file.name = pattern;
    return dos_error::None;
}

}  // namespace

void DosHoldOwnFile(DosFile* file) { own_file = file; }

DosError DosReplace(const std::string& from, const std::string& to)
{
    if (InPack(from) || InPack(to)) return dos_error::AccessDenied;
    // The own file itself under `to` (not a link to it): the new file is opened before it takes the
    // name, so that what is held is exactly the file put there.
    int successor = -1;
    struct stat named {};
    struct stat held {};
    if (own_file != nullptr && own_file->fd >= 0 && lstat(to.c_str(), &named) == 0 && fstat(own_file->fd, &held) == 0 &&
        SameFile(named, held))
        successor = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
    if (rename(from.c_str(), to.c_str()) != 0) {
        const int error = errno;
        if (successor >= 0) close(successor);
        return FromErrno(error);
    }
    if (successor >= 0) {
        // Nobody else can hold the new file yet; the lock tells another instance it is a live one.
        while (flock(successor, LOCK_EX | LOCK_NB) != 0 && errno == EINTR) {}
        close(own_file->fd);
        own_file->fd = successor;
    }
    return dos_error::None;
}

DosError DosCreateTemporary(DosFile& file)
{
    const std::string fallback = fallback_temporary_dir.empty() ? "/tmp" : fallback_temporary_dir;
    const char* dir = std::getenv("TMPDIR");
    if (dir != nullptr && *dir != '\0' && dir != fallback) {
        if (CreateTemporaryIn(dir, file) == dos_error::None) return dos_error::None;
    }
    return CreateTemporaryIn(fallback, file);
}

void SetFallbackTemporaryDirForTests(const std::string& dir) { fallback_temporary_dir = dir; }

bool DosNamesMatch(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t k = 0; k < a.size(); ++k)
        if (lower(a[k]) != lower(b[k])) return false;
    return true;
}

bool DosNameExists(const std::string& name)
{
    if (InPack(name)) {
        uint16_t attr = 0;
        return Packs->get_attr(PackName(name), attr) == dos_error::None;
    }
    struct stat info {};
    return lstat(name.c_str(), &info) == 0;
}

bool DosIsLink(const std::string& name)
{
    struct stat info {};
    return lstat(name.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

std::size_t DosNameMax(const std::string& name)
{
    const auto slash = name.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
    const long limit = pathconf(dir.c_str(), _PC_NAME_MAX);
    return limit > 0 && limit < NAME_MAX ? static_cast<std::size_t>(limit) : NAME_MAX;
}

bool DosMayReplace(const std::string& name)
{
    std::string target;
    if (DosFinalTarget(name, target) != dos_error::None) return false;
    const auto slash = target.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    if (faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return false;
    struct stat directory {};
    struct stat file {};
    if (stat(dir.c_str(), &directory) != 0 || lstat(target.c_str(), &file) != 0) return false;
    const uid_t user = geteuid();
    return (directory.st_mode & S_ISVTX) == 0 || user == 0 || user == file.st_uid || user == directory.st_uid;
}

DosError DosClose(DosFile& file)
{
    if (file.fd < 0) return dos_error::InvalidHandle;
    const int result = close(file.fd);
    file.fd = -1;
    return result == 0 ? dos_error::None : FromErrno(errno);
}

DosError DosRead(DosFile& file, void* buffer, uint32_t count, uint32_t& done)
{
    done = 0;
    if (file.fd < 0) return dos_error::InvalidHandle;
    auto* bytes = static_cast<uint8_t*>(buffer);
    while (done < count) {
        const ssize_t got = read(file.fd, bytes + done, count - done);
        if (got < 0) {
            if (errno == EINTR) continue;
            return FromErrno(errno);
        }
        if (got == 0) break;
        done += static_cast<uint32_t>(got);
    }
    return dos_error::None;
}

DosError DosWrite(DosFile& file, const void* buffer, uint32_t count, uint32_t& done)
{
    done = 0;
    if (file.fd < 0) return dos_error::InvalidHandle;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    while (done < count) {
        const ssize_t put = write(file.fd, bytes + done, count - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            // A full disk stores fewer bytes than asked, which is what DOS reported too.
            if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) break;
            return FromErrno(errno);
        }
        if (put == 0) break;
        done += static_cast<uint32_t>(put);
    }
    return dos_error::None;
}

DosError DosSeek(DosFile& file, int64_t position)
{
    if (file.fd < 0) return dos_error::InvalidHandle;
    if (position < 0) return dos_error::SeekError;
    if (lseek(file.fd, static_cast<off_t>(position), SEEK_SET) < 0) return FromErrno(errno);
    return dos_error::None;
}

DosError DosFileSize(DosFile& file, int64_t& size)
{
    size = 0;
    if (file.fd < 0) return dos_error::InvalidHandle;
    struct stat info {};
    if (fstat(file.fd, &info) != 0) return FromErrno(errno);
    size = static_cast<int64_t>(info.st_size);
    return dos_error::None;
}

DosError DosGetStamp(DosFile& file, DosFileStamp& stamp)
{
    stamp = {};
    if (file.fd < 0) return dos_error::InvalidHandle;
    struct stat info {};
    if (fstat(file.fd, &info) != 0) return FromErrno(errno);
    stamp.size = static_cast<int64_t>(info.st_size);
    stamp.modified_ns = static_cast<int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    return dos_error::None;
}

DosError DosDelete(const std::string& name)
{
    if (InPack(name)) return dos_error::AccessDenied;
    struct stat info {};
    if (lstat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return dos_error::AccessDenied;
    return unlink(name.c_str()) == 0 ? dos_error::None : FromErrno(errno);
}

DosError DosDeleteOwnFile(const DosDirHandle& dir, const std::string& name, const DosFile& file)
{
    if (dir.fd < 0 && InPack(name)) return dos_error::AccessDenied;
    const int at = dir.fd >= 0 ? dir.fd : AT_FDCWD;
    struct stat named {
    }, held{};
    if (fstatat(at, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return FromErrno(errno);
    if (file.fd < 0 || fstat(file.fd, &held) != 0) return dos_error::InvalidHandle;
    if (named.st_dev != held.st_dev || named.st_ino != held.st_ino) return dos_error::FileNotFound;
    return unlinkat(at, name.c_str(), 0) == 0 ? dos_error::None : FromErrno(errno);
}

DosError DosRename(const std::string& from, const std::string& to)
{
    if (InPack(from) || InPack(to)) return dos_error::AccessDenied;
    // DOS refused to rename onto an existing name.
    struct stat info {};
    if (lstat(to.c_str(), &info) == 0) return dos_error::AccessDenied;
    return rename(from.c_str(), to.c_str()) == 0 ? dos_error::None : FromErrno(errno);
}

DosError DosGetAttr(const std::string& name, uint16_t& attr)
{
    if (InPack(name)) {
        const DosError error = Packs->get_attr(PackName(name), attr);
        if (error != dos_error::None) attr = 0;
        return error;
    }
    DosError error = dos_error::None;
    attr = AttributeOf(name, BaseName(name), error);
    if (error != dos_error::None) attr = 0;
    return error;
}

DosError DosGetCurDir(std::string& path)
{
    if (Packs != nullptr && Packs->inside()) return Packs->get_cur_dir(path);
    char buffer[PATH_MAX];
    if (getcwd(buffer, sizeof buffer) == nullptr) return FromErrno(errno);
    path = buffer;
    return dos_error::None;
}

DosError DosChDir(const std::string& path)
{
    if (InPack(path)) return Packs->chdir(PackName(path));
    // A whole path leads out of every pack first.
    while (Packs != nullptr && Packs->inside()) Packs->leave();
    if (chdir(path.c_str()) != 0) return errno == ENOENT ? dos_error::PathNotFound : FromErrno(errno);
    return dos_error::None;
}

DosError DosHoldCurDir(DosDirHandle& handle)
{
    const DosError error = DosGetCurDir(handle.path);
    if (error != dos_error::None) return error;
    handle.fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return handle.fd >= 0 ? dos_error::None : FromErrno(errno);
}

DosError DosReturnToDir(const DosDirHandle& handle)
{
    if (handle.fd < 0) return DosChDir(handle.path);
    if (fchdir(handle.fd) != 0) return dos_error::PathNotFound;
    struct stat info {};
    if (fstat(handle.fd, &info) != 0 || info.st_nlink == 0) return dos_error::PathNotFound;
    return dos_error::None;
}

namespace {

// Opens the search of path_and_mask, a pack's folder or a directory, and takes its first entry with next.
DosError StartSearch(const std::string& path_and_mask, uint16_t search_attr, SearchRec& rec,
                     DosError (*next)(SearchRec&))
{
    DosFindClose(rec);
    rec.dir = DirectoryOf(path_and_mask, rec.mask);
    rec.search_attr = search_attr;
    if (InPack(path_and_mask)) {
        const DosError error = Packs->list(PackName(rec.dir + "/"), rec.pack_entries);
        if (error != dos_error::None) return error;
        rec.in_pack = true;
        rec.pack_next = 0;
    } else {
        DIR* dir = opendir(rec.dir.c_str());
        if (dir == nullptr) return errno == ENOENT || errno == ENOTDIR ? dos_error::PathNotFound : FromErrno(errno);
        rec.handle = dir;
        rec.at_root = IsRoot(rec.dir);
    }
    const DosError first = next(rec);
    return first == dos_error::NoMoreFiles ? dos_error::FileNotFound : first;
}

}  // namespace

DosError DosFindFirst(const std::string& path_and_mask, uint16_t search_attr, SearchRec& rec)
{
    return StartSearch(path_and_mask, search_attr, rec, DosFindNext);
}

DosError DosFindNext(SearchRec& rec)
{
    // A pack's folder under the rules of the directory search below.
    while (rec.in_pack && rec.pack_next < rec.pack_entries.size()) {
        const DosFound& found = rec.pack_entries[rec.pack_next++];
        const std::string& name = found.Name;
        if (name != "." && name != ".." && name[0] == '.') continue;
        if (!MaskMatches(rec.mask, name)) continue;
        if ((found.Attr & dos_attr::Directory) && !(rec.search_attr & dos_attr::Directory)) continue;
        rec.Name = name;
        rec.Attr = found.Attr;
        rec.Size = found.Size;
        return dos_error::None;
    }
    if (rec.in_pack) {
        DosFindClose(rec);
        return dos_error::NoMoreFiles;
    }
    auto* dir = static_cast<DIR*>(rec.handle);
    if (dir == nullptr) return dos_error::NoMoreFiles;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == ".." && rec.at_root) continue;
        if (name != "." && name != ".." && name[0] == '.') continue;  // hidden: never returned
        if (!MaskMatches(rec.mask, name)) continue;
        const std::string path = rec.dir == "/" ? "/" + name : rec.dir + "/" + name;
        DosError error = dos_error::None;
        int64_t size = 0;
        uint16_t attr = dos_attr::Directory;
        if (name != "." && name != "..") attr = AttributeOf(path, name, error, &size);
        if (error != dos_error::None) attr = 0;
        // Directories and system entries come only when the search asks for them.
        if ((attr & dos_attr::Directory) && !(rec.search_attr & dos_attr::Directory)) continue;
        if ((attr & dos_attr::System) && !(rec.search_attr & dos_attr::System)) continue;
        if (name == "." || name == "..") {
            struct stat info {};
            size = stat(path.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size) : 0;
        }
        rec.Size = size;
        rec.Name = name;
        rec.Attr = attr;
        return dos_error::None;
    }
    DosFindClose(rec);
    return dos_error::NoMoreFiles;
}

DosError DosScanFirst(const std::string& path_and_mask, SearchRec& rec)
{
    return StartSearch(path_and_mask, 0, rec, DosScanNext);
}

DosError DosScanNext(SearchRec& rec)
{
    // A pack's folder: the kind from the attribute its listing holds (a pack holds no links).
    while (rec.in_pack && rec.pack_next < rec.pack_entries.size()) {
        const DosFound& found = rec.pack_entries[rec.pack_next++];
        if (found.Name[0] == '.' && found.Name != "..") continue;  // "." and hidden names
        if (!MaskMatches(rec.mask, found.Name)) continue;
        rec.Kind = (found.Attr & dos_attr::Directory) ? EntryKind::Directory
                   : (found.Attr & dos_attr::System)  ? EntryKind::Other
                                                      : EntryKind::Plain;
        rec.Name = found.Name;
        rec.Attr = 0;
        rec.Size = 0;
        return dos_error::None;
    }
    if (rec.in_pack) {
        DosFindClose(rec);
        return dos_error::NoMoreFiles;
    }
    auto* dir = static_cast<DIR*>(rec.handle);
    if (dir == nullptr) return dos_error::NoMoreFiles;
    while (const dirent* entry = readdir(dir)) {
        const bool parent = std::strcmp(entry->d_name, "..") == 0;
        if (entry->d_name[0] == '.' && (!parent || rec.at_root)) continue;  // ".", hidden names, the root's ".."
        if (!MaskMatches(rec.mask, entry->d_name)) continue;
        unsigned char type = parent ? static_cast<unsigned char>(DT_DIR) : entry->d_type;
        if (type == DT_UNKNOWN) {
            const std::string path = rec.dir == "/" ? std::string("/") + entry->d_name : rec.dir + "/" + entry->d_name;
            struct stat info {};
            if (lstat(path.c_str(), &info) != 0) continue;  // gone since the directory was read
            type = S_ISREG(info.st_mode)   ? DT_REG
                   : S_ISDIR(info.st_mode) ? DT_DIR
                   : S_ISLNK(info.st_mode) ? DT_LNK
                                           : DT_FIFO;
        }
        rec.Kind = type == DT_REG   ? EntryKind::Plain
                   : type == DT_DIR ? EntryKind::Directory
                   : type == DT_LNK ? EntryKind::Link
                                    : EntryKind::Other;
        rec.Name = entry->d_name;
        rec.Attr = 0;
        rec.Size = 0;
        return dos_error::None;
    }
    DosFindClose(rec);
    return dos_error::NoMoreFiles;
}

void DosFindClose(SearchRec& rec)
{
    rec.in_pack = false;
    rec.pack_entries.clear();
    rec.pack_next = 0;
    if (rec.handle != nullptr) closedir(static_cast<DIR*>(rec.handle));
    rec.handle = nullptr;
}

void DosInstallPackService(const DosPackService* service) { Packs = service; }

bool DosIsPack(const std::string& name)
{
    return Packs != nullptr && Packs->is_pack(InPack(name) ? PackName(name) : name);
}

DosError DosEnterPack(const std::string& name, MemberState& state)
{
    state = MemberState::Damaged;
    if (Packs == nullptr) return dos_error::InvalidData;
    return Packs->enter(InPack(name) ? PackName(name) : name, state);
}

std::string DosLeavePack() { return Packs != nullptr && Packs->inside() ? Packs->leave() : std::string(); }

bool DosInsidePack() { return Packs != nullptr && Packs->inside(); }

bool DosAtPackTop() { return DosInsidePack() && Packs->at_top(); }

MemberState DosPackMemberState(const std::string& name, std::string& method)
{
    method.clear();
    if (!InPack(name)) return MemberState::Readable;
    return Packs->member_state(PackName(name), method);
}

DosDate DosGetDate()
{
    if (date_override != nullptr) return *date_override;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return DosDate{static_cast<uint16_t>(local.tm_year + 1900), static_cast<uint8_t>(local.tm_mon + 1),
                   static_cast<uint8_t>(local.tm_mday)};
}

void SetDateForTests(const DosDate* date) { date_override = date; }

void DosReportFileSizeLimit() { std::signal(SIGXFSZ, SIG_IGN); }

__attribute__((noinline)) void Check(DosError code)
{
    if (code != dos_error::None) RunErrorAt(code, __builtin_return_address(0));
}

__attribute__((noinline)) void CheckRead(DosFile& file, void* buffer, uint32_t count)
{
    uint32_t done = 0;
    const DosError error = DosRead(file, buffer, count, done);
    if (error != dos_error::None) RunErrorAt(error, __builtin_return_address(0));
    if (done < count) RunErrorAt(run_error::ShortRead, __builtin_return_address(0));
}

__attribute__((noinline)) void CheckWrite(DosFile& file, const void* buffer, uint32_t count)
{
    uint32_t done = 0;
    const DosError error = DosWrite(file, buffer, count, done);
    if (error != dos_error::None) RunErrorAt(error, __builtin_return_address(0));
    if (done < count) RunErrorAt(run_error::ShortWrite, __builtin_return_address(0));
}
