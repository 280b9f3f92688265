#include "shell/ResourceTrailer.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "platform/Dos.h"
#include "platform/ProgramFile.h"
#include "platform/RunTime.h"
#include "shell/ElfSection.h"

PString<255> ProgramPath;
uint8_t ResourceCount = 0;
ResourceEntry* ResourceIndex = nullptr;
bool IndexBuilt = false;

namespace {

std::string program_path_override;
DosFile ProgramFile;
// Where the trailer's bytes end in the program file: its section's end, or the file's for a trailer
// behind the image. A read that would go past it delivers fewer bytes than asked.
int64_t trailer_end = 0;

// `bytes` at `position` lie inside the trailer; error 100 otherwise, as for a read that fell short.
void CheckInTrailer(int64_t position, uint64_t bytes)
{
    if (position < 0 || position > trailer_end || bytes > static_cast<uint64_t>(trailer_end - position))
        RunError(run_error::ShortRead);
}

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
}
uint64_t Le64(const uint8_t* p) { return Le32(p) | static_cast<uint64_t>(Le32(p + 4)) << 32; }

void OpenProgramFile()
{
    Check(DosOpen(ProgramFile, program_path_override.empty() ? ProgramPath.Str() : program_path_override,
                  OpenMode::Read));
}
void CloseProgramFile() { Check(DosClose(ProgramFile)); }

// A table entry of `need` bytes at `at` lies wholly inside the header bytes; phrased so that nothing can
// wrap, whatever a tampered file puts in its offsets.
bool Inside(uint64_t at, uint64_t need, std::size_t size) { return at <= size && need <= size - at; }

// a + b, or the largest value where the sum would wrap: an end that far out is past any file anyway.
uint64_t SaturatingAdd(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// ELF: the furthest byte that the file header, the program and section header tables, the sections
// that occupy file space and the segments reach. Fields of the 64-bit (and 32-bit) header used here:
//   e_phoff 32 (28)  e_shoff 40 (32)  e_phentsize 54 (42)  e_phnum 56 (44)  e_shentsize 58 (46)  e_shnum 60 (48)
//   Phdr: p_offset 8 (4), p_filesz 32 (16)      Shdr: sh_type 4 (4), sh_offset 24 (16), sh_size 32 (20)
// -1 when an end lies beyond what a file offset can hold.
int64_t ElfImageEnd(const uint8_t* h, std::size_t size)
{
    const bool wide = h[4] == 2;
    if (h[5] != 1) return -1;  // little-endian only
    const std::size_t header_size = wide ? 64 : 52;
    if (size < header_size) return -1;
    const uint64_t phoff = wide ? Le64(h + 32) : Le32(h + 28);
    const uint64_t shoff = wide ? Le64(h + 40) : Le32(h + 32);
    const uint16_t phentsize = Le16(h + (wide ? 54 : 42)), phnum = Le16(h + (wide ? 56 : 44));
    const uint16_t shentsize = Le16(h + (wide ? 58 : 46)), shnum = Le16(h + (wide ? 60 : 48));
    const uint64_t ph_need = wide ? 56 : 32, sh_need = wide ? 64 : 40;
    uint64_t end = header_size;
    end = std::max(end, SaturatingAdd(phoff, static_cast<uint64_t>(phentsize) * phnum));
    end = std::max(end, SaturatingAdd(shoff, static_cast<uint64_t>(shentsize) * shnum));
    for (uint16_t i = 0; i < phnum; ++i) {
        const uint64_t at = SaturatingAdd(phoff, static_cast<uint64_t>(i) * phentsize);
        if (!Inside(at, ph_need, size)) break;
        const uint8_t* ph = h + at;
        const uint64_t offset = wide ? Le64(ph + 8) : Le32(ph + 4);
        const uint64_t filesz = wide ? Le64(ph + 32) : Le32(ph + 16);
        end = std::max(end, SaturatingAdd(offset, filesz));
    }
    for (uint16_t i = 0; i < shnum; ++i) {
        const uint64_t at = SaturatingAdd(shoff, static_cast<uint64_t>(i) * shentsize);
        if (!Inside(at, sh_need, size)) break;
        const uint8_t* sh = h + at;
        constexpr uint32_t NoBits = 8;  // .bss and the like take no room in the file
        if (Le32(sh + 4) == NoBits) continue;
        const uint64_t offset = wide ? Le64(sh + 24) : Le32(sh + 16);
        const uint64_t length = wide ? Le64(sh + 32) : Le32(sh + 20);
        end = std::max(end, SaturatingAdd(offset, length));
    }
    return end > static_cast<uint64_t>(INT64_MAX) ? -1 : static_cast<int64_t>(end);
}

}  // namespace

int64_t LoadImageEnd(const uint8_t* header, std::size_t size)
{
    if (size >= 6 && header[0] == 'M' && header[1] == 'Z') {
        // Bytes in the last 512-byte page (0 meaning a full page), and the pages including that one.
        uint32_t last_page = Le16(header + 2);
        const uint32_t pages = Le16(header + 4);
        if (last_page == 0) last_page = 512;
        return static_cast<int64_t>(static_cast<int32_t>((pages - 1) * 512 + last_page));
    }
    if (size >= 16 && std::memcmp(header, "\177ELF", 4) == 0) return ElfImageEnd(header, size);
    return -1;
}

void InitResourceTrailer()
{
    IndexBuilt = false;
    // The DOS version check: every system this runs on is past DOS 3.0.
    ProgramPath.Assign(OwnProgramPath());
}

void SetProgramPathForTests(const std::string& path)
{
    program_path_override = path;
    // A run-time error that a test caught may have left the program file open.
    if (ProgramFile.IsOpen()) DosClose(ProgramFile);
    IndexBuilt = false;
    delete[] ResourceIndex;
    ResourceIndex = nullptr;
    ResourceCount = 0;
}

__attribute__((noinline)) void BuildResourceIndex()
{
    OpenProgramFile();
    // The MZ rule needs the first 6 bytes; the ELF rule needs the header tables, which a linker puts at
    // the end of the image, so the image is read whole (once, at start-up).
    int64_t file_size = 0;
    Check(DosFileSize(ProgramFile, file_size));
    std::vector<uint8_t> image(static_cast<std::size_t>(std::clamp<int64_t>(file_size, 6, 256 << 20)));
    CheckRead(ProgramFile, image.data(), 6);
    if (image[0] == 0x7F) {
        uint32_t done = 0;
        Check(DosRead(ProgramFile, image.data() + 6, static_cast<uint32_t>(image.size() - 6), done));
        image.resize(done + 6);
    } else {
        image.resize(6);
    }
    // The built program keeps its trailer in a section of its own, which stripping leaves alone; a
    // program file without one has it behind its image.
    int64_t position = 0;
    ElfSectionPlace section{};
    if (FindElfSection(image.data(), image.size(), TrailerSectionName, section)) {
        position = static_cast<int64_t>(section.offset);
        trailer_end = static_cast<int64_t>(section.offset + section.size);
    } else {
        position = LoadImageEnd(image.data(), image.size());
        // Neither header, or an image said to reach past the file's end (a seek there may not even be
        // possible): nothing lies behind the image.
        if (position < 0 || position > file_size) position = file_size;
        trailer_end = file_size;
    }
    Check(DosSeek(ProgramFile, position));
    CheckInTrailer(position, 1);
    CheckRead(ProgramFile, &ResourceCount, 1);
    position += 1;
    // Built once in a run; a new start in the same process (the tests) builds it anew.
    delete[] ResourceIndex;
    ResourceIndex = new (std::nothrow) ResourceEntry[ResourceCount > 0 ? ResourceCount : 1];
    if (ResourceIndex == nullptr) RunError(run_error::OutOfMemory);
    for (int i = 1; i <= ResourceCount; ++i) {
        uint8_t size[2];
        Check(DosSeek(ProgramFile, position));
        CheckInTrailer(position, 2);
        CheckRead(ProgramFile, size, 2);
        // The entry's place as the index keeps it, 32 bits: a trailer that far out is not one.
        if (position > INT32_MAX) RunError(run_error::ShortRead);
        ResourceIndex[i - 1] = ResourceEntry{Le16(size), static_cast<int32_t>(position)};
        position += 2 + Le16(size);
    }
    CloseProgramFile();
    IndexBuilt = true;
}

__attribute__((noinline)) uint16_t ResourceSize(uint8_t n)
{
    if (!IndexBuilt) BuildResourceIndex();
    return ResourceIndex[CheckIndex(n, ResourceCount)].Size;
}

__attribute__((noinline)) uint8_t* LoadResource(uint8_t n)
{
    if (!IndexBuilt) BuildResourceIndex();
    const ResourceEntry entry = ResourceIndex[CheckIndex(n, ResourceCount)];
    auto* block = new (std::nothrow) uint8_t[entry.Size > 0 ? entry.Size : 1];
    if (block == nullptr) RunError(run_error::OutOfMemory);
    OpenProgramFile();
    Check(DosSeek(ProgramFile, static_cast<int64_t>(entry.Position) + 2));
    uint32_t done = 0;
    const int64_t data = static_cast<int64_t>(entry.Position) + 2;
    const bool inside = data <= trailer_end && entry.Size <= trailer_end - data;
    DosError error = inside ? DosRead(ProgramFile, block, entry.Size, done) : run_error::ShortRead;
    if (error == dos_error::None && done < entry.Size) error = run_error::ShortRead;
    if (error != dos_error::None) {
        // The caller never sees the block: it goes before the run-time error.
        delete[] block;
        DosClose(ProgramFile);
        RunError(error);
    }
    CloseProgramFile();
    return block;
}

void ExtractModule(DosFile& file)
{
    uint8_t* module = LoadResource(1);
    const uint16_t size = ResourceSize(1);
    uint32_t done = 0;
    DosError error = DosWrite(file, module, size, done);
    delete[] module;
    if (error == dos_error::None && done < size) error = run_error::ShortWrite;
    if (error == dos_error::None) error = DosCommit(file);
    if (error != dos_error::None) RunError(error);
}
