#include "fuzz/TrailerHarness.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/RunTime.h"
#include "platform/headless/Headless.h"
#include "shell/ElfSection.h"
#include "shell/ResourceTrailer.h"

namespace {

// The program file: one memory file for all inputs, rewritten for each.
int ProgramFile()
{
    static const int fd = memfd_create("program", MFD_CLOEXEC);
    return fd;
}

// The exit code of the run-time error that ends the call, or -1 when it returns.
template <typename Call>
int ErrorOf(Call call)
{
    try {
        call();
    } catch (const headless::ProgramEnded& end) {
        return end.exit_code;
    }
    return -1;
}

}  // namespace

std::string CheckTrailerInput(const uint8_t* data, std::size_t size)
{
    // The header alone, as the reader sees it: in a buffer of exactly its size.
    const std::vector<uint8_t> header(data, data + size);
    const int64_t end = LoadImageEnd(header.data(), header.size());
    if (size >= 16 &&
        std::memcmp(data,
                    "\x7F"
                    "ELF",
                    4) == 0 &&
        end >= 0 && end < 52)
        return "an ELF image that ends inside its own file header";

    const int fd = ProgramFile();
    if (fd < 0 || ftruncate(fd, 0) != 0 || (size > 0 && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)))
        return "";  // no memory file here: nothing to check
    headless::Install();
    SetProgramPathForTests("/proc/self/fd/" + std::to_string(fd));
    // The trailer ends with its section where the file has one, else with the file.
    ElfSectionPlace section{};
    const uint64_t trailer_end =
        FindElfSection(data, size, TrailerSectionName, section) ? section.offset + section.size : size;
    std::string failed;
    const int error = ErrorOf([] { ResourceSize(1); });
    if (error != -1 && error != run_error::ShortRead && error != run_error::RangeError)
        failed = "the index ended with run-time error " + std::to_string(error);
    for (int n = 1; failed.empty() && IndexBuilt && n <= ResourceCount; ++n) {
        const ResourceEntry entry = ResourceIndex[n - 1];
        // The size word was read, so it lies in the trailer; the data may run past its end (a trailer cut
        // short), and then only loading it fails, with error 100.
        if (entry.Position < 0 || static_cast<uint64_t>(entry.Position) + 2 > trailer_end) {
            failed = "the size word of resource " + std::to_string(n) + " lies outside the trailer";
            break;
        }
        const bool inside = static_cast<uint64_t>(entry.Position) + 2 + entry.Size <= trailer_end;
        uint8_t* block = nullptr;
        const int load = ErrorOf([&] { block = LoadResource(static_cast<uint8_t>(n)); });
        if (load != (inside ? -1 : 100)) {
            failed = "loading resource " + std::to_string(n) + " gave " + std::to_string(load);
        } else if (inside && entry.Size > 0 && std::memcmp(block, data + entry.Position + 2, entry.Size) != 0) {
            failed = "resource " + std::to_string(n) + " is not the file's bytes at its position";
        }
        delete[] block;
    }
    SetProgramPathForTests("");
    return failed;
}
