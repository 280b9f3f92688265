#include "platform/pack/PackDirectory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "platform/DosPackService.h"
#include "platform/pack/PackReader.h"

namespace {

struct Frame {
    uint64_t serial = 0;  // which opening of a pack this is, so that a kept member is never another's
    std::string name;     // the bare name of the pack in the folder that holds it
    int fd = -1;          // the pack: its file on disk, or the memory file of a member of the pack below
    std::vector<PackMember> members;
    std::map<std::string, std::size_t> by_path;
    std::string folder;  // "" at the top, else the folder's path in the pack
};

std::vector<Frame> Frames;
uint64_t NextSerial = 1;
uint64_t MemberLimit = uint64_t{64} << 20;
uint64_t MemberReads = 0;

// The member read last: its pack, its index there, what reading it gave, and its bytes.
struct Kept {
    uint64_t serial = 0;
    std::size_t member = 0;
    MemberState state = MemberState::Readable;
    int fd = -1;  // a sealed memory file, when the member was read whole
};
Kept Last;

void Forget()
{
    if (Last.fd >= 0) close(Last.fd);
    Last = Kept{};
}

std::string Parent(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string BareName(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The member a name of the current folder names, or -1. Only a bare name names a member.
long Lookup(const std::string& name)
{
    if (Frames.empty() || name.empty() || name.find('/') != std::string::npos) return -1;
    const Frame& frame = Frames.back();
    const auto found = frame.by_path.find(frame.folder.empty() ? name : frame.folder + "/" + name);
    return found == frame.by_path.end() ? -1 : static_cast<long>(found->second);
}

// A memory file holding the bytes, sealed: no write, no change of size, ever.
int SealedMemoryFile(const std::vector<uint8_t>& bytes)
{
    const int fd = memfd_create("kelvane-member", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return -1;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            close(fd);
            return -1;
        }
        done += static_cast<std::size_t>(put);
    }
    if (fcntl(fd, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads the member of the innermost pack once and keeps it; a second call for it reads nothing.
const Kept& ReadKept(std::size_t member)
{
    const Frame& frame = Frames.back();
    if (Last.serial == frame.serial && Last.member == member) return Last;
    Forget();
    Last.serial = frame.serial;
    Last.member = member;
    std::vector<uint8_t> bytes;
    ++MemberReads;
    Last.state = ReadPackMember(frame.fd, frame.members[member], MemberLimit, bytes);
    if (Last.state == MemberState::Readable) {
        Last.fd = SealedMemoryFile(bytes);
        if (Last.fd < 0) Last.state = MemberState::TooLarge;
    }
    return Last;
}

DosError ErrorOf(MemberState state)
{
    switch (state) {
    case MemberState::Readable: return dos_error::None;
    case MemberState::Encrypted: return dos_error::AccessDenied;
    case MemberState::MethodNotRead: return dos_error::InvalidFunction;
    case MemberState::TooLarge: return dos_error::InsufficientMemory;
    case MemberState::Damaged: break;
    }
    return dos_error::InvalidData;
}

// A member as a file of its own: a descriptor of the kept memory file, at its start.
DosError OpenMember(const std::string& name, int& fd)
{
    const long member = Lookup(name);
    if (member < 0) return dos_error::FileNotFound;
    if (Frames.back().members[static_cast<std::size_t>(member)].folder) return dos_error::AccessDenied;
    const Kept& kept = ReadKept(static_cast<std::size_t>(member));
    if (kept.state != MemberState::Readable) return ErrorOf(kept.state);
    // Read and write, so that a write is refused by the seals (error 5) as any write into a pack is.
    fd = open(("/proc/self/fd/" + std::to_string(kept.fd)).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) fd = dup(kept.fd);
    if (fd < 0) return dos_error::TooManyOpenFiles;
    lseek(fd, 0, SEEK_SET);
    return dos_error::None;
}

bool Inside() { return !Frames.empty(); }

bool AtTop() { return !Frames.empty() && Frames.back().folder.empty(); }

bool IsPackNamed(const std::string& name)
{
    int fd = -1;
    if (Inside()) {
        if (OpenMember(name, fd) != dos_error::None) return false;
    } else {
        // Only a regular file can be a pack: the DOS open refuses devices and FIFOs without reading them.
        DosFile file;
        if (DosOpen(file, name, OpenMode::Read) != dos_error::None) return false;
        fd = file.fd;
    }
    const bool pack = IsPack(fd);
    close(fd);
    return pack;
}

DosError Enter(const std::string& name, MemberState& state)
{
    state = MemberState::Damaged;
    Frame frame;
    if (Inside()) {
        const DosError error = OpenMember(name, frame.fd);
        if (error != dos_error::None) {
            state = Last.state;
            return error;
        }
    } else {
        DosFile file;
        const DosError error = DosOpen(file, name, OpenMode::Read);
        if (error != dos_error::None) return error;
        frame.fd = file.fd;
    }
    const PackOpenResult result = ReadPackIndex(frame.fd, MemberLimit, frame.members);
    if (result != PackOpenResult::Opened) {
        close(frame.fd);
        state = result == PackOpenResult::Encrypted ? MemberState::Encrypted : MemberState::Damaged;
        return result == PackOpenResult::Encrypted ? dos_error::AccessDenied : dos_error::InvalidData;
    }
    for (std::size_t i = 0; i < frame.members.size(); ++i) frame.by_path.emplace(frame.members[i].path, i);
    frame.serial = NextSerial++;
    frame.name = name;
    Frames.push_back(std::move(frame));
    state = MemberState::Readable;
    return dos_error::None;
}

std::string Leave()
{
    if (Frames.empty()) return {};
    if (Last.serial == Frames.back().serial) Forget();
    const std::string name = Frames.back().name;
    close(Frames.back().fd);
    Frames.pop_back();
    return name;
}

MemberState StateOf(const std::string& name, std::string& method)
{
    method.clear();
    const long member = Lookup(name);
    if (member < 0) return MemberState::Readable;
    const PackMember& m = Frames.back().members[static_cast<std::size_t>(member)];
    if (m.folder) return MemberState::Readable;
    method = m.method;
    if (m.state != MemberState::Readable) return m.state;
    return ReadKept(static_cast<std::size_t>(member)).state;
}

DosError List(const std::string& dir, std::vector<DosFound>& found)
{
    found.clear();
    if (!dir.empty()) return dos_error::PathNotFound;
    const Frame& frame = Frames.back();
    found.push_back({".", dos_attr::Directory, 0});
    found.push_back({"..", dos_attr::Directory, 0});
    for (const PackMember& member : frame.members) {
        if (Parent(member.path) != frame.folder) continue;
        found.push_back({BareName(member.path), member.folder ? dos_attr::Directory : dos_attr::Archive,
                         static_cast<int64_t>(member.size)});
    }
    return dos_error::None;
}

DosError GetAttr(const std::string& name, uint16_t& attr)
{
    attr = 0;
    if (name == "." || name == "..") {
        attr = dos_attr::Directory;
        return dos_error::None;
    }
    const long member = Lookup(name);
    if (member < 0) return dos_error::FileNotFound;
    // As on disk: a name beginning with "." is hidden.
    if (name[0] == '.') {
        attr = dos_attr::Hidden;
        return dos_error::None;
    }
    attr = Frames.back().members[static_cast<std::size_t>(member)].folder ? dos_attr::Directory : dos_attr::Archive;
    return dos_error::None;
}

DosError Open(DosFile& file, const std::string& name)
{
    int fd = -1;
    const DosError error = OpenMember(name, fd);
    if (error != dos_error::None) return error;
    file.fd = fd;
    file.name = name;
    return dos_error::None;
}

DosError ChDir(const std::string& path)
{
    Frame& frame = Frames.back();
    if (path == ".") return dos_error::None;
    if (path == "..") {
        if (frame.folder.empty()) {
            Leave();
        } else {
            frame.folder = Parent(frame.folder);
        }
        return dos_error::None;
    }
    const long member = Lookup(path);
    if (member < 0 || !frame.members[static_cast<std::size_t>(member)].folder) return dos_error::PathNotFound;
    frame.folder = frame.members[static_cast<std::size_t>(member)].path;
    return dos_error::None;
}

DosError GetCurDir(std::string& path)
{
    char buffer[4096];
    if (getcwd(buffer, sizeof buffer) == nullptr) return dos_error::PathNotFound;
    path = buffer;
    for (const Frame& frame : Frames) {
        path += "/" + frame.name;
        if (!frame.folder.empty()) path += "/" + frame.folder;
    }
    return dos_error::None;
}

const DosPackService Service{IsPackNamed, Enter, Leave, Inside, AtTop, StateOf, List, GetAttr, Open, ChDir, GetCurDir};

}  // namespace

void InstallPackService() { DosInstallPackService(&Service); }

void SetPackMemberLimit(uint64_t bytes)
{
    Forget();
    MemberLimit = bytes;
}

uint64_t PackMemberReads() { return MemberReads; }

void ResetPackService()
{
    while (!Frames.empty()) Leave();
    Forget();
    MemberReads = 0;
}
