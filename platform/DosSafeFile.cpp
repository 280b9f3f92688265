#include "platform/DosSafeFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/DosInternal.h"
#include "platform/RunTime.h"

namespace {

using dos_internal::FromErrno;
using dos_internal::InPack;

DosFile* own_file = nullptr;

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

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

bool DosNamesFile(const std::string& name, const DosFile& file)
{
    struct stat named {
    }, held{};
    if (file.fd < 0 || stat(name.c_str(), &named) != 0 || fstat(file.fd, &held) != 0) return false;
    return named.st_dev == held.st_dev && named.st_ino == held.st_ino;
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
