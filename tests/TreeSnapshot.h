// Every entry under a directory as it stands: its kind, and a regular file's bytes or a link's target.
// A test takes one before and one after, and so sees each file involved and anything else that changed.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "tests/TempDir.h"

using TreeSnapshot = std::map<std::string, std::string>;

// A regular file's entry: its size, a digest of all its bytes and its last bytes as they stand (where a
// record sits), short enough to read in a failure message.
inline std::string FileEntry(const std::string& bytes)
{
    const std::size_t tail = bytes.size() < 160 ? bytes.size() : 160;
    return "file of " + std::to_string(bytes.size()) + " bytes, digest " + std::to_string(std::hash<std::string>{}(bytes)) +
           ", ending " + bytes.substr(bytes.size() - tail);
}

inline TreeSnapshot SnapshotTree(const std::filesystem::path& root)
{
    TreeSnapshot entries;
    std::error_code ignored;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        const std::string path = it->path().string();
        const std::string name = it->path().lexically_relative(root).string();
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0) continue;
        if (S_ISLNK(info.st_mode)) {
            char target[4096];
            const ssize_t length = readlink(path.c_str(), target, sizeof target);
            entries[name] = "link -> " + std::string(target, length > 0 ? static_cast<std::size_t>(length) : 0);
        } else if (S_ISREG(info.st_mode) && info.st_size > (off_t{64} << 20)) {
            // A huge (sparse) fixture: its size and its blocks on disk stand for its bytes.
            entries[name] = "file of " + std::to_string(info.st_size) + " bytes in " + std::to_string(info.st_blocks) + " blocks";
        } else if (S_ISREG(info.st_mode)) {
            entries[name] = FileEntry(TempDir::Read(path));
        } else if (S_ISDIR(info.st_mode)) {
            entries[name] = "directory";
        } else {
            entries[name] = "other";
        }
    }
    return entries;
}

// The snapshot with some entries changed, added ("" removes one).
inline TreeSnapshot WithChanges(TreeSnapshot entries, const std::map<std::string, std::string>& changes)
{
    for (const auto& [name, entry] : changes) {
        if (entry.empty())
            entries.erase(name);
        else
            entries[name] = entry;
    }
    return entries;
}
