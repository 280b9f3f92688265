// The list column and the field areas of the main screen, drawn from the listing. Apart from the
// browser's command loop, so that the form, which the browser calls, redraws the list without calling
// back into the browser.
#pragma once

#include <cstdint>

// Field areas of the main screen, (column, row) and width.
constexpr int FieldColumn = 23;
constexpr int AuthorRow = 21, GroupRow = 22, TitleRow = 23, StatusRow = 24;
constexpr int AuthorWidth = 20, GroupWidth = 20, TitleWidth = 35, StatusWidth = 38;

// Redraws the list column for the cursor and the entry count, and blanks the four field areas. Leaves
// the foreground at 7.
void DrawFileList(int16_t cursor, int16_t count);
