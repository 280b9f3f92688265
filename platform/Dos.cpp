#include "platform/Dos.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <ctime>

#include "platform/DosInternal.h"
#include "platform/DosPackService.h"
#include "platform/RunTime.h"

namespace {

const DosDate* date_override = nullptr;

const DosPackService* Packs = nullptr;

}  // namespace

namespace dos_internal {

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

uint16_t AttributeOf(const std::string& path, const std::string& name, DosError& error, int64_t* size)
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

const DosPackService* InstalledPacks() { return Packs; }

bool InPack(const std::string& name) { return Packs != nullptr && Packs->inside() && (name.empty() || name[0] != '/'); }

std::string PackName(const std::string& name)
{
    std::string_view rest = name;
    while (rest.size() >= 2 && rest.substr(0, 2) == "./") rest.remove_prefix(2);
    return std::string(rest);
}

}  // namespace dos_internal

namespace {

using dos_internal::AttributeOf;
using dos_internal::FromErrno;
using dos_internal::InPack;
using dos_internal::PackName;

std::string BaseName(const std::string& path)
{
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const auto slash = trimmed.find_last_of('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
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

DosError DosTruncate(DosFile& file, int64_t size)
{
    if (file.fd < 0) return dos_error::InvalidHandle;
    if (size < 0) return dos_error::SeekError;
    return ftruncate(file.fd, static_cast<off_t>(size)) == 0 ? dos_error::None : FromErrno(errno);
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

namespace {

std::string fallback_temporary_dir;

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

DosError DosDelete(const std::string& name)
{
    if (InPack(name)) return dos_error::AccessDenied;
    struct stat info {};
    if (lstat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return dos_error::AccessDenied;
    return unlink(name.c_str()) == 0 ? dos_error::None : FromErrno(errno);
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
