#include "batch/Quillet.h"

#include <cstring>
#include <string>

#include "platform/Dos.h"
#include "platform/RunTime.h"
#include "platform/TextFile.h"
#include "sauce/SauceRecord.h"

PString<DizLineLength> DizLines[DizLineSlots];
NameSlot FileNames[FileNameSlots];
int16_t FileCount = 0;

namespace {

static_assert(DizLineLength == sauce_field::Title.size, "a description line fills the Title exactly");

constexpr int CarriageReturn = 0x0D;
constexpr int LineFeed = 0x0A;
constexpr int CtrlZ = 0x1A;

// Twice the kept table: names are gathered here and, each time it fills, sorted and cut back to the
// first 100, so a directory of any size is reduced to its first 100 names without holding them all.
constexpr int CandidateSlots = 2 * FileNameSlots;
NameSlot Candidates[CandidateSlots];
NameSlot Spare[FileNameSlots];

// A plain file the batch may rewrite: attribute exactly 20h (writable, and opened for writing by Linux).
// The search has already passed over links; the opens of the rewrite refuse one that took the name since.
bool IsListable(const std::string& name)
{
    uint16_t attr = 0;
    return DosGetAttr(name, attr) == dos_error::None && attr == dos_attr::Archive;
}

// Candidates 1 to `kept` are listable and in byte order, `kept` + 1 to `gathered` not yet asked: the
// first 100 listable of both, in order, into slots 1 on; their number.
int KeepFirstListable(int kept, int gathered)
{
    return KeepFirstNames(Candidates, kept, gathered, FileNameSlots, Spare,
                          [](const NameSlot& name) { return IsListable(name.Str()); });
}

// The end of the description: no byte left, or a Ctrl-Z next.
bool AtDescriptionEnd(TextInput& input)
{
    const int next = TextPeek(input);
    return next < 0 || next == CtrlZ;
}

// A line ends at CR, at LF, or at CR LF (one end): descriptions made or unpacked on Linux end their lines
// with LF alone, and DOS's CR LF reads as before.
bool IsLineEnd(int byte) { return byte == CarriageReturn || byte == LineFeed; }

// The name of the description file as it is spelled here. On DOS "file_id.diz" named the file whatever
// its case; here an entry of exactly that name comes first, then the first name in byte order that
// equals it ignoring ASCII case, and with neither the open of "file_id.diz" fails with error 2.
std::string DescriptionFileName()
{
    const std::string wanted = "file_id.diz";
    if (DosNameExists(wanted)) return wanted;
    std::string found;
    SearchRec rec;
    // Special entries too (a FIFO, a link to a device): whatever holds the name is what the open then
    // refuses, so a link is told as a link whatever the case of its name.
    for (DosError status = DosFindFirst("*.*", dos_attr::Directory | dos_attr::System, rec); status == dos_error::None;
         status = DosFindNext(rec)) {
        // std::string compares as unsigned bytes: byte order, as the name sort has it.
        if (DosNamesMatch(rec.Name, wanted) && (found.empty() || rec.Name < found)) found = rec.Name;
    }
    DosFindClose(rec);
    return found.empty() ? wanted : found;
}

}  // namespace

bool ReadDizLines()
{
    const std::string name = DescriptionFileName();
    TextInput input;
    // The open itself refuses a link, so no link can take the name between a look and the open.
    const DosError error = TextOpen(input, name, Links::Refuse);
    if (error != dos_error::None && DosIsLink(name)) return false;
    Check(error);
    for (int n = 1; n <= DizLineSlots && !AtDescriptionEnd(input); ++n) {
        auto& line = DizLines[CheckIndex(n, DizLineSlots)];
        while (!line.Full()) {
            const int next = TextPeek(input);
            if (next < 0 || IsLineEnd(next) || next == CtrlZ) break;
            line.Append(static_cast<char>(TextTake(input)));
        }
        // The rest of the line and its end; a Ctrl-Z stays unread, so that it ends the description.
        TextSkipLine(input, true);
    }
    Check(TextClose(input));
    return true;
}

void ListPlainFiles(ListOrder order)
{
    FileCount = 0;
    int kept = 0;
    int gathered = 0;
    SearchRec rec;
    // The directory's own type of an entry passes over links, directories and special entries at once;
    // the attribute (which asks the file system twice) is asked only of a name that takes a place.
    for (DosError status = DosScanFirst("*.*", rec); status == dos_error::None; status = DosScanNext(rec)) {
        if (rec.Kind != EntryKind::Plain) continue;
        if (order == ListOrder::SearchOrder) {
            if (!IsListable(rec.Name)) continue;
            Slot(FileNames, ++FileCount).Assign(rec.Name);
            if (FileCount == FileNameSlots) break;
            continue;
        }
        Slot(Candidates, ++gathered).Assign(rec.Name);
        if (gathered == CandidateSlots) gathered = kept = KeepFirstListable(kept, gathered);
    }
    DosFindClose(rec);
    if (order == ListOrder::SearchOrder) return;
    if (gathered > kept) kept = KeepFirstListable(kept, gathered);
    for (int i = 1; i <= kept; ++i) Slot(FileNames, i) = Slot(Candidates, i);
    FileCount = static_cast<int16_t>(kept);
}

__attribute__((noinline)) void WriteTitles()
{
    const void* place = __builtin_return_address(0);
    // A write past a file-size limit fails as a short write, instead of a signal that ends the batch.
    DosReportFileSizeLimit();
    int16_t lines_given = 0;
    for (int i = 1; i <= FileCount; ++i) {
        const std::string name = Slot(FileNames, i).Str();
        DosFile file;
        int64_t size = 0;
        // Links refused by the opens themselves: a listed file that became one since is not followed.
        Check(DosOpen(file, name, OpenMode::ReadWrite, Links::Refuse));
        Check(DosFileSize(file, size));
        Check(DosClose(file));
        if (size <= static_cast<int64_t>(SauceSize)) continue;

        SauceBuffer record;
        Check(DosOpen(file, name, OpenMode::ReadWrite, Links::Refuse));
        Check(DosSeek(file, size - static_cast<int64_t>(SauceSize)));
        CheckRead(file, record.bytes, SauceSize);
        if (record.HasId()) {
            ++lines_given;
            const SauceBuffer old_record = record;
            // The whole slot: the line's characters and the zero bytes behind them.
            const auto& line = DizLines[CheckIndex(lines_given, DizLineSlots)];
            std::memcpy(record.bytes + sauce_field::Title.offset, line.chars.data(), sauce_field::Title.size);
            Check(DosSeek(file, size - static_cast<int64_t>(SauceSize)));
            uint32_t done = 0;
            DosError error = DosWrite(file, record.bytes, SauceSize, done);
            if (error == dos_error::None && done < SauceSize) error = run_error::ShortWrite;
            if (error != dos_error::None) {
                // A record half rewritten is put back as it was, where the file lets it.
                if (DosSeek(file, size - static_cast<int64_t>(SauceSize)) == dos_error::None)
                    DosWrite(file, old_record.bytes, SauceSize, done);
                RunErrorAt(error, place);
            }
        }
        Check(DosClose(file));
    }
}
