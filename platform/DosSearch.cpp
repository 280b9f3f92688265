// The directory search (functions 4Eh/4Fh) and the quicker scan by kind, over a directory or a pack's
// folder.
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/Dos.h"
#include "platform/DosInternal.h"
#include "platform/DosPackService.h"

namespace {

using dos_internal::AttributeOf;
using dos_internal::FromErrno;
using dos_internal::InPack;
using dos_internal::InstalledPacks;
using dos_internal::PackName;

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

// Opens the search of path_and_mask, a pack's folder or a directory, and takes its first entry with next.
DosError StartSearch(const std::string& path_and_mask, uint16_t search_attr, SearchRec& rec,
                     DosError (*next)(SearchRec&))
{
    DosFindClose(rec);
    rec.dir = DirectoryOf(path_and_mask, rec.mask);
    rec.search_attr = search_attr;
    if (InPack(path_and_mask)) {
        const DosError error = InstalledPacks()->list(PackName(rec.dir + "/"), rec.pack_entries);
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
