#include "browser/FileList.h"

#include <string>

#include "browser/Listing.h"
#include "platform/Cp437.h"
#include "platform/TextScreen.h"
#include "platform/Video.h"

namespace {

constexpr int ListWidth = 13;
constexpr int ShownNameLength = 12;

void WriteBlanks(int column, int row, int count)
{
    GotoXY(column, row);
    WriteText(std::string(static_cast<std::size_t>(count), ' '));
}

// A name as the list shows it: its characters as CP437 glyphs, the first twelve of them.
void WriteListName(int row, int16_t entry)
{
    GotoXY(1, row);
    WriteGlyphs(Utf8ToCp437(Slot(NameTable, entry).Str()).substr(0, ShownNameLength));
}

}  // namespace

void DrawFileList(int16_t cursor, int16_t count)
{
    TextColor(15);
    for (int row = 1; row <= ScreenRows; ++row) WriteBlanks(1, row, ListWidth);
    WriteBlanks(FieldColumn, AuthorRow, AuthorWidth);
    WriteBlanks(FieldColumn, GroupRow, GroupWidth);
    WriteBlanks(FieldColumn, TitleRow, TitleWidth);
    WriteBlanks(FieldColumn, StatusRow, StatusWidth);
    if (cursor >= 1 && cursor <= count) WriteListName(2, cursor);
    GotoXY(1, 3);
    TextColor(7);
    const int last = cursor + 22 < count ? cursor + 22 : count;
    for (int entry = cursor + 1; entry <= last; ++entry)
        WriteListName(3 + entry - cursor - 1, static_cast<int16_t>(entry));
}
