// Where writes fail for want of room: a small tmpfs mounted for the life of the object (root only), and a
// file-size limit for the life of the object (any user). Each leaves the machine as it found it.
#pragma once

#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

class SmallDisk {
public:
    // Mounts a tmpfs of `kib` KiB on a fresh directory; Mounted() tells whether the kernel allowed it.
    explicit SmallDisk(unsigned kib)
    {
        char pattern[] = "/tmp/kelvane-disk-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return;
        path_ = pattern;
        const std::string options = "size=" + std::to_string(kib) + "k";
        mounted_ = mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallDisk()
    {
        if (mounted_) umount2(path_.c_str(), MNT_DETACH);
        if (!path_.empty()) rmdir(path_.c_str());
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Mounted() const { return mounted_; }
    // From now on nothing can be written there, not even by root.
    bool MakeReadOnly() { return mounted_ && mount("tmpfs", path_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0; }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    bool mounted_ = false;
};

// RLIMIT_FSIZE of `bytes` for this process, with SIGXFSZ ignored as the programs ignore it, so a write
// past the limit fails with EFBIG.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved_;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};
