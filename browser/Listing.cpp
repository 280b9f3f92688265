#include "browser/Listing.h"

#include <vector>

#include "platform/Dos.h"

NameSlot NameTable[BrowserTableSlots];
int16_t EntryCount = 0;

namespace {
NameSlot WorkingTable[BrowserTableSlots];
}

bool NameLess(const NameSlot& a, const NameSlot& b)
{
    const std::size_t common = a.length < b.length ? a.length : b.length;
    for (std::size_t k = 0; k < common; ++k) {
        const auto x = static_cast<uint8_t>(a.chars[k]);
        const auto y = static_cast<uint8_t>(b.chars[k]);
        if (x != y) return x < y;
    }
    return a.length < b.length;
}

namespace {

// A directory with more names than the table: the names of the two listed kinds are gathered, each kind
// apart, and whenever a kind holds twice the table it is sorted and cut back to the table's size; so the
// table keeps the first 4000 entries in the listing's own order (directories, then files, each by name)
// without holding the whole directory. Names of neither kind would not be listed and are dropped.
class Overflow {
public:
    explicit Overflow(const std::string& prefix)
    {
        for (int i = 1; i <= BrowserTableSlots; ++i) {
            uint16_t attr = 0;
            DosGetAttr(prefix + Slot(NameTable, i).Str(), attr);
            Add(Slot(NameTable, i), attr);
        }
    }
    void Add(const NameSlot& name, uint16_t attr)
    {
        std::vector<NameSlot>* kind = attr == dos_attr::Directory ? &directories_ : attr == dos_attr::Archive ? &files_ : nullptr;
        if (kind == nullptr) return;
        kind->push_back(name);
        if (kind->size() == 2 * BrowserTableSlots) Cut(*kind, BrowserTableSlots);
    }
    // The first names of the listing into the table; their number.
    int Finish()
    {
        Cut(directories_, BrowserTableSlots);
        Cut(files_, BrowserTableSlots - directories_.size());
        int next = 1;
        for (const auto* kind : {&directories_, &files_})
            for (const NameSlot& name : *kind) Slot(NameTable, next++) = name;
        return next - 1;
    }

private:
    static void Cut(std::vector<NameSlot>& names, std::size_t keep)
    {
        SortNames(names.data(), 1, static_cast<int16_t>(names.size()));
        if (names.size() > keep) names.resize(keep);
    }
    std::vector<NameSlot> directories_, files_;
};

}  // namespace

int ScanDirectory(const std::string& prefix, const std::string& mask)
{
    int next_slot = 1;
    std::vector<Overflow> overflow;  // empty until the table is full
    SearchRec rec;
    for (DosError status = DosFindFirst(prefix + mask, dos_attr::Directory, rec); status == dos_error::None;
         status = DosFindNext(rec)) {
        if (rec.Name == ".") continue;
        NameSlot name;
        name.Assign(rec.Name);
        if (next_slot <= BrowserTableSlots) {
            Slot(NameTable, next_slot++) = name;
            continue;
        }
        if (overflow.empty()) overflow.emplace_back(prefix);
        overflow.front().Add(name, rec.Attr);
    }
    DosFindClose(rec);
    return overflow.empty() ? next_slot - 1 : overflow.front().Finish();
}

void ArrangeListing(NameSlot* table, int& count)
{
    int kept = 0;
    for (uint16_t wanted : {dos_attr::Directory, dos_attr::Archive}) {
        const int first = kept + 1;
        // Each pass asks for the attribute again by name; nothing is kept between the passes.
        for (int i = 1; i <= count; ++i) {
            uint16_t attr = 0;
            DosGetAttr(Slot(table, i).Str(), attr);
            if (attr == wanted) Slot(WorkingTable, ++kept) = Slot(table, i);
        }
        SortNames(WorkingTable, static_cast<int16_t>(first), static_cast<int16_t>(kept));
    }
    for (int i = 1; i <= kept; ++i) Slot(table, i) = Slot(WorkingTable, i);
    count = kept;
    EntryCount = static_cast<int16_t>(kept);
}

void PartitionNames(NameSlot* table, int16_t lo, int16_t hi, int16_t& i, int16_t& j)
{
    const NameSlot pivot = Slot(table, (lo + hi) / 2);  // a copy: the swaps do not move it
    i = lo;
    j = hi;
    do {
        while (NameLess(Slot(table, i), pivot)) ++i;
        while (NameLess(pivot, Slot(table, j))) --j;
        if (i <= j) {
            std::swap(Slot(table, i), Slot(table, j));
            ++i;
            --j;
        }
    } while (i <= j);
}

void SortNames(NameSlot* table, int16_t lo, int16_t hi)
{
    if (lo >= hi) return;
    int16_t i = 0;
    int16_t j = 0;
    PartitionNames(table, lo, hi, i, j);
    // The right part first, then the left.
    if (i < hi) SortNames(table, i, hi);
    if (lo < j) SortNames(table, lo, j);
}
