#include "browser/Listing.h"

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

int ScanDirectory(const std::string& prefix, const std::string& mask)
{
    int next_slot = 1;
    SearchRec rec;
    for (DosError status = DosFindFirst(prefix + mask, dos_attr::Directory, rec);
         status == dos_error::None && next_slot <= BrowserTableSlots; status = DosFindNext(rec)) {
        if (rec.Name == ".") continue;
        Slot(NameTable, next_slot).Assign(rec.Name);
        ++next_slot;
    }
    DosFindClose(rec);
    return next_slot - 1;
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
