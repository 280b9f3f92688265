// The interpreter one byte at a time: the character writer, the control sequences and their
// commands, the renditions, and the codes of the PCBoard and Avatar dialects.
#include <algorithm>
#include <array>
#include <cstddef>

#include "platform/TextScreen.h"
#include "platform/Video.h"
#include "viewer/AnsiInterpreter.h"
#include "viewer/AnsiSteps.h"

namespace ansi_step {

// The bytes the character writer shows as glyphs; the rest are its controls, ESC and TAB.
constexpr std::array<bool, 256> PrintableTable = [] {
    std::array<bool, 256> table{};
    for (auto& entry : table) entry = true;
    for (uint8_t control : {Bel, Bs, Tab, Lf, Vt, Ff, Cr, Esc}) table[control] = false;
    return table;
}();

// The same for the dialects: PCBoard's codes begin with "@", Avatar's with ^V (22) and ^Y (25).
constexpr uint8_t CtrlV = 22, CtrlY = 25;
constexpr std::array<bool, 256> PcBoardPrintable = [] {
    std::array<bool, 256> table = PrintableTable;
    table['@'] = false;
    return table;
}();
constexpr std::array<bool, 256> AvatarPrintable = [] {
    std::array<bool, 256> table = PrintableTable;
    table[CtrlV] = table[CtrlY] = false;
    return table;
}();
const std::array<bool, 256>* printable = &PrintableTable;

// Parser states of the dialects, past ANSI's 0-2:
//   PCBoard: 3 after "@", 4 after "@X", 5 after "@X" and a hex digit
//   Avatar: 10 after ^V, 11 ^V^A (the attribute next), 12 ^V^H (the row next), 13 (the column next),
//           14 after ^Y (the character next), 15 (the count next)
constexpr uint8_t AfterAt = 3, AfterAtX = 4, AfterAtXDigit = 5;
constexpr uint8_t AfterCtrlV = 10, AvatarAttribute = 11, AvatarRow = 12, AvatarColumn = 13, RepeatCharacter = 14,
                  RepeatCount = 15;
uint8_t pending_digit = 0;

// The cell at (column, row), or nullptr when it lies outside the canvas: such writes are dropped.
uint8_t* CellAt(uint16_t column, uint16_t row)
{
    // Whole rows only: the writers go on along the row from the cell they are given.
    if (row < 1 || column < 1 || column > CanvasColumns) return nullptr;
    const std::size_t row_cell = static_cast<std::size_t>(row - 1) * CanvasRowCells;
    if (row_cell + CanvasColumns > TextMemorySize / 2) return nullptr;
    if (const std::size_t row_end = (row_cell + CanvasColumns) * 2; row_end > AlwaysClearedBytes)
        CanvasWritten.AddRow(row_cell * 2, row_end);
    return CanvasBase + (row_cell + column - 1) * 2;
}

void RaiseHighestRow()
{
    if (CursorRow > HighestRow) HighestRow = CursorRow;
}

void ClearBackground() { CurrentAttribute &= static_cast<uint8_t>(~BackgroundBits); }

void Backspace()
{
    if (CursorColumn > 1) {
        --CursorColumn;
    } else if (CursorRow > 1) {
        CursorColumn = CanvasColumns;
        --CursorRow;
    } else {
        return;
    }
    if (uint8_t* cell = CellAt(CursorColumn, CursorRow)) {
        cell[0] = ' ';
        cell[1] = CurrentAttribute;
    }
}

void WritePrintable(uint8_t byte)
{
    if (uint8_t* cell = CellAt(CursorColumn, CursorRow)) {
        cell[0] = byte;
        cell[1] = CurrentAttribute;
    }
    if (++CursorColumn > CanvasColumns) {
        CursorColumn = 1;
        ++CursorRow;
    }
}

void CharacterWriter(uint8_t byte)
{
    switch (byte) {
    case Bel:
        Sound(2000);
        Delay(75);
        NoSound();
        break;
    case Bs: Backspace(); break;
    case Lf:
        ClearBackground();
        ++CursorRow;
        break;
    case Vt:
        CursorColumn = 1;
        CursorRow = 1;
        break;
    case Ff:
        ClearBackground();
        CursorColumn = 1;
        CursorRow = 1;
        break;
    case Cr:
        ClearBackground();
        CursorColumn = 1;
        break;
    default: WritePrintable(byte); break;
    }
    RaiseHighestRow();
}

void TabStop()
{
    // The next multiple of 8 would be column 88 from column 80; the row below is where printing goes next.
    if (CursorColumn >= CanvasColumns) {
        SetCursor(1, static_cast<uint16_t>(CursorRow + 1));
        return;
    }
    const int stop = (CursorColumn / 8 + 1) * 8;
    SetCursor(static_cast<uint16_t>(stop < CanvasColumns ? stop : CanvasColumns), CursorRow);
}

void ApplyRendition(int code) { CurrentAttribute = Rendition(CurrentAttribute, code); }

void EraseToEndOfRow()
{
    uint8_t* cell = CellAt(CursorColumn, CursorRow);
    if (cell == nullptr) return;
    const uint8_t attribute = CurrentAttribute;
    for (int column = CursorColumn; column <= CanvasColumns; ++column, cell += 2) {
        cell[0] = ' ';
        cell[1] = attribute;
    }
}

void RestoreCursor()
{
    // Nothing saved yet (or a position that never was on the canvas): the top left is the one safe place.
    if (SavedColumn == 0 || SavedRow == 0) {
        SetCursor(1, 1);
        return;
    }
    SetCursor(SavedColumn, SavedRow);
}

// Rows 1 to 25 of a canvas wider than the screen, cleared as the screen clear clears the screen's.
void ClearWideScreen()
{
    for (uint16_t row = 1; row <= ScreenRows; ++row) {
        uint8_t* cell = CellAt(1, row);
        for (int column = 1; cell != nullptr && column <= CanvasColumns; ++column, cell += 2) {
            cell[0] = ' ';
            cell[1] = CurrentAttribute;
        }
    }
}

// The cursor commands clamp to the 80 x 25 screen (as wide as the piece when it is wider), although the
// canvas is taller.
void RunCommand(uint8_t final_byte, std::string_view parameter_text)
{
    ParameterReader parameters{parameter_text};
    const int columns = CanvasColumns;
    switch (final_byte) {
    case 'H':
    case 'f': {
        const int row = parameters.TakeCount();
        const int column = parameters.TakeCount();
        SetCursor(static_cast<uint16_t>(column < columns ? column : columns),
                  static_cast<uint16_t>(row < ScreenRows ? row : ScreenRows));
        break;
    }
    case 'A': {
        const int row = CursorRow - parameters.TakeCount();
        SetCursor(CursorColumn, static_cast<uint16_t>(row > 1 ? row : 1));
        break;
    }
    case 'B': {
        const int row = CursorRow + parameters.TakeCount();
        SetCursor(CursorColumn, static_cast<uint16_t>(row < ScreenRows ? row : ScreenRows));
        break;
    }
    case 'C': {
        const int column = CursorColumn + parameters.TakeCount();
        SetCursor(static_cast<uint16_t>(column < columns ? column : columns), CursorRow);
        break;
    }
    case 'D': {
        const int column = CursorColumn - parameters.TakeCount();
        SetCursor(static_cast<uint16_t>(column > 1 ? column : 1), CursorRow);
        break;
    }
    case 'J':
        // The screen clear of the text screen: rows 1 to 25 only, whatever the parameter.
        ClrScr();
        if (CanvasColumns != ScreenColumns || CanvasRowCells != ScreenColumns) ClearWideScreen();
        SetCursor(1, 1);
        break;
    case 'K': EraseToEndOfRow(); break;
    case 'm':
        if (parameters.Empty()) {
            ApplyRendition(0);
        } else {
            while (!parameters.Empty()) ApplyRendition(parameters.Take());
        }
        break;
    case 's':
        SavedColumn = CursorColumn;
        SavedRow = CursorRow;
        break;
    case 'u': RestoreCursor(); break;
    default: break;
    }
}

void ControlStep(uint8_t byte)
{
    if (IsParameterByte(byte)) {
        ParamText.Append(static_cast<char>(byte));  // past 255 bytes the byte is dropped
        return;
    }
    if (byte == '?') return;
    // An unknown final abandons the sequence and is consumed with it.
    if (IsFinalByte(byte)) RunCommand(byte, ParamText.View());
    ParserState = 0;
    ParamText.Clear();
}

int HexValue(uint8_t byte)
{
    if (byte >= '0' && byte <= '9') return byte - '0';
    if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
    if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
    return -1;
}

// A PCBoard code that is not one after all: what was held back is text, and the byte goes on as ever.
void AbandonAtCode(uint8_t byte)
{
    const uint8_t state = ParserState;
    ParserState = 0;
    CharacterWriter('@');
    if (state >= AfterAtX) CharacterWriter('X');
    if (state == AfterAtXDigit) CharacterWriter(pending_digit);
    Step(byte);
}

void AtCodeStep(uint8_t byte)
{
    if (ParserState == AfterAt) {
        if (byte == 'X') {
            ParserState = AfterAtX;
        } else {
            AbandonAtCode(byte);
        }
        return;
    }
    if (HexValue(byte) < 0) {
        AbandonAtCode(byte);
        return;
    }
    if (ParserState == AfterAtX) {
        pending_digit = byte;
        ParserState = AfterAtXDigit;
        return;
    }
    CurrentAttribute = static_cast<uint8_t>(HexValue(pending_digit) << 4 | HexValue(byte));
    ParserState = 0;
}

// Avatar's cursor moves stay on the screen (as wide as the piece), as ANSI's do.
void AvatarMove(int column, int row)
{
    SetCursor(static_cast<uint16_t>(std::clamp(column, 1, static_cast<int>(CanvasColumns))),
              static_cast<uint16_t>(std::clamp(row, 1, ScreenRows)));
}

void AvatarStep(uint8_t byte)
{
    constexpr uint8_t BlinkOn = 0x80;
    const uint8_t state = ParserState;
    ParserState = 0;
    switch (state) {
    case AfterCtrlV:
        switch (byte) {
        case 1: ParserState = AvatarAttribute; break;
        case 2: CurrentAttribute |= BlinkOn; break;
        case 3: AvatarMove(CursorColumn, CursorRow - 1); break;
        case 4: AvatarMove(CursorColumn, CursorRow + 1); break;
        case 5: AvatarMove(CursorColumn - 1, CursorRow); break;
        case 6: AvatarMove(CursorColumn + 1, CursorRow); break;
        case 7: EraseToEndOfRow(); break;
        case 8: ParserState = AvatarRow; break;
        default: break;  // commands of later Avatar levels: dropped with their ^V
        }
        break;
    case AvatarAttribute: CurrentAttribute = static_cast<uint8_t>(byte & 0x7F); break;
    case AvatarRow:
        pending_digit = byte;
        ParserState = AvatarColumn;
        break;
    case AvatarColumn: AvatarMove(byte, pending_digit); break;
    case RepeatCharacter:
        pending_digit = byte;
        ParserState = RepeatCount;
        break;
    default:  // RepeatCount
        for (int i = 0; i < byte; ++i) CharacterWriter(pending_digit);
        break;
    }
}

void Step(uint8_t byte)
{
    if (ParserState >= AfterAt && ParserState <= AfterAtXDigit) {
        AtCodeStep(byte);
        return;
    }
    if (ParserState >= AfterCtrlV) {
        AvatarStep(byte);
        return;
    }
    switch (ParserState) {
    case 0:
        if (DocumentDialect == Dialect::PcBoard && byte == '@') {
            ParserState = AfterAt;
        } else if (DocumentDialect == Dialect::Avatar && byte == CtrlV) {
            ParserState = AfterCtrlV;
        } else if (DocumentDialect == Dialect::Avatar && byte == CtrlY) {
            ParserState = RepeatCharacter;
        } else if (byte == Esc) {
            ParserState = 1;
        } else if (byte == Tab) {
            TabStop();
        } else {
            CharacterWriter(byte);
        }
        break;
    case 1:
        if (byte == '[') {
            ParserState = 2;
            ParamText.Clear();
        } else {
            ParserState = 0;  // ESC and this byte are both dropped
        }
        break;
    default: ControlStep(byte); break;
    }
}

}  // namespace ansi_step

using namespace ansi_step;

void SetDialect(Dialect dialect)
{
    DocumentDialect = dialect;
    printable = dialect == Dialect::PcBoard  ? &PcBoardPrintable
                : dialect == Dialect::Avatar ? &AvatarPrintable
                                             : &PrintableTable;
}
