#include "sauce/SauceRecord.h"

#include <cstring>
#include <vector>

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

void RewriteSauce(DosFile& file)
{
    Check(DosSeek(file, ProbeSize - static_cast<int64_t>(SauceSize)));
    CheckWrite(file, SauceRecord.bytes, SauceSize);
}

void AppendSauce(DosFile& file)
{
    Check(DosSeek(file, ProbeSize));
    CheckWrite(file, SauceRecord.bytes, SauceSize);
}

void CloseSauceFile(DosFile& file) { Check(DosClose(file)); }

std::string StripTemporaryName(const std::string& name)
{
    // The rule works on the last component, so the copy always lies in the file's own directory.
    const auto slash = name.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "" : name.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    return dir + (base.size() > 3 ? base.substr(0, base.size() - 3) : "") + "NEW";
}

namespace {

// Ends the strip after a failure: the original is untouched, the partial copy goes, then the error.
[[noreturn]] void AbandonStrip(DosFile& source, DosFile& copy, const std::string& copy_name, DosError error,
                               const void* place)
{
    if (source.IsOpen()) DosClose(source);
    if (copy.IsOpen()) DosClose(copy);
    DosDelete(copy_name);
    RunErrorAt(error, place);
}

}  // namespace

__attribute__((noinline)) void StripSauce(const std::string& name)
{
    const void* place = __builtin_return_address(0);
    DosFile source;
    Check(DosOpen(source, name, OpenMode::ReadWrite));

    // The temporary name of the rule, unless that name is taken (or is the file's own, as for a file
    // called NEW): then the first free one of NEW1, NEW2, ... after it. An exclusive create means no
    // other file is ever truncated.
    const std::string preferred = StripTemporaryName(name);
    std::string copy_name = preferred;
    DosFile copy;
    for (int attempt = 1;; ++attempt) {
        const DosError error = copy_name == name ? dos_error::FileExists : DosCreateNew(copy, copy_name);
        if (error == dos_error::None) break;
        if (error != dos_error::FileExists || attempt > 9999) {
            DosClose(source);
            RunErrorAt(error, place);
        }
        copy_name = preferred + std::to_string(attempt);
    }

    int64_t size = 0;
    DosError error = DosFileSize(source, size);
    if (error != dos_error::None) AbandonStrip(source, copy, copy_name, error, place);
    int64_t remaining = size - static_cast<int64_t>(SauceSize);
    std::vector<uint8_t> block(64 * 1024);
    while (remaining > 0) {
        const auto want = static_cast<uint32_t>(remaining < static_cast<int64_t>(block.size()) ? remaining : block.size());
        uint32_t done = 0;
        error = DosRead(source, block.data(), want, done);
        if (error == dos_error::None && done < want) error = dos_error::ShortRead;
        if (error != dos_error::None) AbandonStrip(source, copy, copy_name, error, place);
        error = DosWrite(copy, block.data(), want, done);
        if (error == dos_error::None && done < want) error = dos_error::ShortWrite;
        if (error != dos_error::None) AbandonStrip(source, copy, copy_name, error, place);
        remaining -= want;
    }
    // The copy keeps the file's permissions and, where allowed, its owner: a private file stays private.
    error = DosCopyOwnership(source, copy);
    if (error == dos_error::None) error = DosCommit(copy);
    if (error != dos_error::None) AbandonStrip(source, copy, copy_name, error, place);
    error = DosClose(source);
    if (error != dos_error::None) AbandonStrip(source, copy, copy_name, error, place);
    error = DosClose(copy);
    if (error != dos_error::None) AbandonStrip(source, copy, copy_name, error, place);
    error = DosReplace(copy_name, name);
    if (error != dos_error::None) AbandonStrip(source, copy, copy_name, error, place);
}
