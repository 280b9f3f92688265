// The 65 file types a new record can be given: their display names, the DataType/FileType pair each
// position stands for, and the full-screen list that picks one. FillTypeCatalogue fills the names once at
// start-up; nothing changes them afterwards.
#pragma once

#include <array>
#include <cstdint>

#include "platform/PString.h"

constexpr int16_t TypeCount = 65;

// Read-only after FillTypeCatalogue; positions 1 to 65 through TypeName.
extern std::array<PString<30>, TypeCount> TypeCatalogue;

struct FileTypeBytes {
    uint8_t DataType;
    uint8_t FileType;
    bool operator==(const FileTypeBytes&) const = default;
};

// Stores the 65 names, each cut to 30 characters.
void FillTypeCatalogue();
// The name at a position, 1 to 65; run-time error 201 outside.
const PString<30>& TypeName(int16_t position);
// The record bytes of a position, 1 to 65, from a fixed table; run-time error 201 outside.
FileTypeBytes TypeOfPosition(int16_t position);

// Applies one ReadCommandKey code to the position: Up, Down, PgUp, PgDn, Home, End by their scan codes
// (so "H", "P", "I", "Q", "G" and "O" move alike); every other code leaves it.
void MoveTypeCursor(int16_t& position, uint8_t code);
// Columns 1 to 33 of every row: row 1 blank, the position's name on row 2 in white, up to 22 following
// names in grey below.
void DrawTypeList(int16_t position);
// Runs the list on TypeSelectScreen until Enter and returns the position. Returns with the list on the
// screen, the palette faded in and the cursor hidden.
int16_t SelectFileType();
