#include "sauce/SauceRecord.h"

#include <cstring>
#include <utility>

#include "platform/DosSafeFile.h"
#include "platform/RunTime.h"

SauceBuffer SauceRecord;
int64_t ProbeSize = 0;

std::string_view SauceBuffer::Text(SauceField field) const
{
    return std::string_view(reinterpret_cast<const char*>(bytes + field.offset), field.size);
}

void SauceBuffer::SetText(SauceField field, std::string_view text, uint8_t pad)
{
    for (std::size_t i = 0; i < field.size; ++i)
        bytes[field.offset + i] = i < text.size() ? static_cast<uint8_t>(text[i]) : pad;
}

uint32_t SauceBuffer::Number(SauceField field) const
{
    uint32_t value = 0;
    for (std::size_t i = field.size; i-- > 0;) value = value << 8 | bytes[field.offset + i];
    return value;
}

void SauceBuffer::SetNumber(SauceField field, uint32_t value)
{
    for (std::size_t i = 0; i < field.size; ++i) bytes[field.offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

bool SauceBuffer::HasId() const { return std::memcmp(bytes, "SAUCE", 5) == 0; }

ProbeResult ProbeSauce(DosFile& file, const std::string& name)
{
    if (DosOpen(file, name, OpenMode::ReadWrite) != dos_error::None) return ProbeResult::OpenFailed;
    Check(DosFileSize(file, ProbeSize));
    if (ProbeSize <= static_cast<int64_t>(SauceSize)) return ProbeResult::TooSmall;
    Check(DosSeek(file, ProbeSize - static_cast<int64_t>(SauceSize)));
    CheckRead(file, SauceRecord.bytes, SauceSize);
    return SauceRecord.HasId() ? ProbeResult::RecordFound : ProbeResult::NoRecord;
}

bool FindSauce(DosFile& file, SauceBuffer& record)
{
    int64_t size = 0;
    Check(DosFileSize(file, size));
    if (size <= static_cast<int64_t>(SauceSize)) return false;
    Check(DosSeek(file, size - static_cast<int64_t>(SauceSize)));
    CheckRead(file, record.bytes, SauceSize);
    return record.HasId();
}

AnsiFlags AnsiFlagsOf(const SauceBuffer& record)
{
    constexpr uint8_t Character = 1, BinaryText = 5;
    const uint8_t data_type = static_cast<uint8_t>(record.Number(sauce_field::DataType));
    const uint8_t file_type = static_cast<uint8_t>(record.Number(sauce_field::FileType));
    AnsiFlags flags;
    if (!(data_type == Character && file_type <= 2) && data_type != BinaryText) return flags;
    const uint8_t bits = static_cast<uint8_t>(record.Number(sauce_field::Flags));
    flags.ice_colours = (bits & 0x01) != 0;
    if (((bits >> 1) & 3) == 1) flags.spacing = LetterSpacing::EightDots;
    if (((bits >> 3) & 3) == 2) flags.aspect = PixelAspect::Square;
    return flags;
}

int PieceColumnsOf(const SauceBuffer& record)
{
    constexpr uint8_t Character = 1;
    const auto data_type = record.Number(sauce_field::DataType);
    const auto file_type = record.Number(sauce_field::FileType);
    if (data_type != Character || file_type > 2) return 0;
    return static_cast<int>(record.Number(sauce_field::TInfo1));
}

namespace {

// One write of the record at position; the error, or 101 for fewer bytes than asked.
DosError WriteRecordAt(DosFile& file, int64_t position, const uint8_t* bytes)
{
    DosError error = DosSeek(file, position);
    if (error != dos_error::None) return error;
    uint32_t done = 0;
    error = DosWrite(file, bytes, SauceSize, done);
    return error == dos_error::None && done < SauceSize ? run_error::ShortWrite : error;
}

}  // namespace

__attribute__((noinline)) void RewriteSauce(DosFile& file)
{
    const void* place = __builtin_return_address(0);
    const int64_t position = ProbeSize - static_cast<int64_t>(SauceSize);
    // The record as it stands, so that a write that fails half-way can put it back.
    uint8_t old_record[SauceSize];
    Check(DosSeek(file, position));
    CheckRead(file, old_record, SauceSize);
    const DosError error = WriteRecordAt(file, position, SauceRecord.bytes);
    if (error != dos_error::None) {
        WriteRecordAt(file, position, old_record);
        RunErrorAt(error, place);
    }
}

__attribute__((noinline)) void AppendSauce(DosFile& file)
{
    const void* place = __builtin_return_address(0);
    const DosError error = WriteRecordAt(file, ProbeSize, SauceRecord.bytes);
    if (error != dos_error::None) {
        // No part of a record stays behind the file: it is cut back to the size it had.
        DosTruncate(file, ProbeSize);
        RunErrorAt(error, place);
    }
}

bool ProbedFileUnchanged(DosFile& file, const std::string& name, ProbeResult result, const SauceBuffer& probed)
{
    if (!DosNamesFile(name, file)) return false;
    int64_t size = 0;
    if (DosFileSize(file, size) != dos_error::None || size != ProbeSize) return false;
    if (size <= static_cast<int64_t>(SauceSize)) return result == ProbeResult::TooSmall;
    // The whole record, not its ID alone: a program that retitled the file in place kept the size and
    // the "SAUCE".
    SauceBuffer on_disk;
    uint32_t done = 0;
    if (DosSeek(file, ProbeSize - static_cast<int64_t>(SauceSize)) != dos_error::None ||
        DosRead(file, on_disk.bytes, SauceSize, done) != dos_error::None || done != SauceSize)
        return false;
    return result == ProbeResult::RecordFound ? on_disk == probed : !on_disk.HasId();
}

void CloseSauceFile(DosFile& file) { Check(DosClose(file)); }

namespace {

// The name's directory part (with its slash) and its last component.
std::pair<std::string, std::string> SplitName(const std::string& name)
{
    const auto slash = name.find_last_of('/');
    if (slash == std::string::npos) return {"", name};
    return {name.substr(0, slash + 1), name.substr(slash + 1)};
}

}  // namespace

std::string StripTemporaryName(const std::string& name)
{
    // The rule works on the last component, so the copy always lies in the file's own directory.
    const auto [dir, base] = SplitName(name);
    return dir + (base.size() > 3 ? base.substr(0, base.size() - 3) : "") + "NEW";
}

std::string StripAlternativeName(const std::string& name, int attempt, std::size_t name_max)
{
    const auto [dir, base] = SplitName(name);
    const std::string suffix = "NEW" + std::to_string(attempt);
    std::string stem = base.size() > 3 ? base.substr(0, base.size() - 3) : "";
    if (stem.size() + suffix.size() > name_max) stem.resize(name_max > suffix.size() ? name_max - suffix.size() : 0);
    return dir + stem + suffix;
}

namespace {

// The strip given up: the original is untouched and the copy goes.
void DiscardCopy(DosFile& source, DosFile& copy, const std::string& copy_name)
{
    if (source.IsOpen()) DosClose(source);
    if (copy.IsOpen()) DosClose(copy);
    DosDelete(copy_name);
}

// Ends the strip after a failure: the copy discarded, then the error.
[[noreturn]] void AbandonStrip(DosFile& source, DosFile& copy, const std::string& copy_name, DosError error,
                               const void* place)
{
    DiscardCopy(source, copy, copy_name);
    RunErrorAt(error, place);
}

}  // namespace

// Whether the file still ends in the record the strip set out to cut off: same size, same 128 bytes.
bool StillEndsIn(DosFile& file, int64_t size, const SauceBuffer& record)
{
    int64_t now = 0;
    if (DosFileSize(file, now) != dos_error::None || now != size) return false;
    SauceBuffer on_disk;
    uint32_t done = 0;
    return DosSeek(file, size - static_cast<int64_t>(SauceSize)) == dos_error::None &&
           DosRead(file, on_disk.bytes, SauceSize, done) == dos_error::None && done == SauceSize && on_disk == record;
}

__attribute__((noinline)) bool StripSauce(const std::string& entry_name, const SauceBuffer* probed)
{
    const void* place = __builtin_return_address(0);
    // A link stays a link: the file it leads to is the one stripped, as add and edit write through it.
    std::string name;
    Check(DosFinalTarget(entry_name, name));
    DosFile source;
    Check(DosOpen(source, name, OpenMode::ReadWrite));
    // What is cut off must still be a record: the file may have been saved anew since it was probed.
    SauceBuffer record;
    if (!FindSauce(source, record) || (probed != nullptr && record != *probed)) {
        Check(DosClose(source));
        return false;
    }
    DosFileStamp before;
    Check(DosGetStamp(source, before));

    // The temporary name of the rule, unless that name is taken (or is the file's own, as for a file
    // called NEW): then the first free one of NEW1, NEW2, ... in its place, shortened in front where a
    // long name leaves no room for the digits. An exclusive create means no other file is ever truncated.
    std::string copy_name = StripTemporaryName(name);
    const std::size_t name_max = DosNameMax(name);
    DosFile copy;
    for (int attempt = 1;; ++attempt) {
        const DosError error = copy_name == name ? dos_error::FileExists : DosCreateNew(copy, copy_name);
        if (error == dos_error::None) break;
        if (error != dos_error::FileExists || attempt > 9999) {
            DosClose(source);
            RunErrorAt(error, place);
        }
        copy_name = StripAlternativeName(name, attempt, name_max);
    }

    // Holes stay holes: a sparse file costs no more disk after the strip than before.
    DosError error = DosCopyData(source, copy, before.size - static_cast<int64_t>(SauceSize));
    if (error != dos_error::None) AbandonStrip(source, copy, copy_name, error, place);
    // The copy keeps the file's permissions and, where allowed, its owner: a private file stays private.
    // The copy is on the disk before it takes the file's name: after a crash the name holds the old
    // file or the whole copy, never a copy that the file system had not written yet.
    error = DosCopyOwnership(source, copy);
    if (error == dos_error::None) error = DosCommit(copy);
    if (error != dos_error::None) AbandonStrip(source, copy, copy_name, error, place);
    // Written to while it was copied, or another file put under its name: the copy is not the file less
    // its record, and putting it in place would lose what the other program wrote.
    DosFileStamp after;
    error = DosGetStamp(source, after);
    if (error != dos_error::None) AbandonStrip(source, copy, copy_name, error, place);
    // The record is compared byte for byte as well: an in-place rewrite (quillet's) within the time
    // stamp's granularity changes neither the size nor the time.
    if (after != before || !DosNamesFile(name, source) || !StillEndsIn(source, before.size, record)) {
        DiscardCopy(source, copy, copy_name);
        return false;
    }
    error = DosClose(source);
    if (error != dos_error::None) AbandonStrip(source, copy, copy_name, error, place);
    error = DosClose(copy);
    if (error != dos_error::None) AbandonStrip(source, copy, copy_name, error, place);
    error = DosReplace(copy_name, name);
    if (error != dos_error::None) AbandonStrip(source, copy, copy_name, error, place);
    return true;
}
