// The ANSI interpreter: renders plain text mixed with the escape sequences of ANSI art into the cells of
// the text canvas (the text memory seen as one tall page of 80-column rows), one byte at a time.
// It owns the cursor, the highest row reached and the parser state below; the viewer also writes the
// cursor and HighestRow directly (its replay all of it, to start a document again and to put back how the
// whole document left it), nobody else writes any of it. CurrentAttribute belongs to the text screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/PString.h"
#include "viewer/CanvasMark.h"

// Column of the next cell written, 1 to CanvasColumns once a document has been prepared.
extern uint16_t CursorColumn;
// Row of the next cell written, from 1; line feeds and wrapping take it below the screen without limit.
extern uint16_t CursorRow;
// The highest CursorRow seen after any byte of the character writer.
extern uint16_t HighestRow;
// 0 text, 1 after ESC, 2 inside a control sequence (after ESC and "[").
extern uint8_t ParserState;
// The digits and ";" of the open control sequence.
extern PString<255> ParamText;
// The position stored by ESC [ s; column 0 means nothing has been saved yet.
extern uint16_t SavedColumn;
extern uint16_t SavedRow;
// Where the canvas lies: the platform's text memory, as many rows of CanvasRowCells cells as it holds.
extern uint8_t* CanvasBase;
// The width the document is drawn for: rows wrap after CanvasColumns (80 unless a wider piece is being
// shown), and lie CanvasRowCells cells apart (as wide or wider, as the display's logical line is). The
// cursor commands clamp to CanvasColumns and 25 rows. Set by SetCanvasColumns only.
extern uint16_t CanvasColumns;
extern uint16_t CanvasRowCells;

// The module's initialisation, run once at program start: points CanvasBase at the text memory.
void BindCanvas();
// Every field back to its program-start value (zero, empty) and the canvas bound: for tests.
void InitAnsiInterpreter();

// The codes a document is written in besides ANSI's: PCBoard's "@X" and two hex digits (the attribute,
// background then foreground), or Avatar's ^V commands and ^Y repeats. Set by SetDialect only; ANSI
// after InitAnsiInterpreter. Bytes of a PCBoard code that turns out not to be one are written as text.
enum class Dialect : uint8_t { Ansi, PcBoard, Avatar };
extern Dialect DocumentDialect;
void SetDialect(Dialect dialect);

// Rows of `columns` cells, `row_cells` apart (at least `columns`); 80 and 80 are the screen's.
void SetCanvasColumns(uint16_t columns, uint16_t row_cells);
// The canvas for a new document, as ClearCanvas leaves it (every cell character 0, attribute 0), clearing
// only what can differ from that: the screen's 25 rows (which the rest of the program writes) and the
// rows CanvasWritten holds. Then nothing is counted as written.
void PrepareCanvas();

// Sets the cursor without any check. HighestRow is not touched.
void SetCursor(uint16_t column, uint16_t row);

// One parser step. Writes that would fall outside the canvas are dropped.
void FeedByte(uint8_t byte);
// Each byte, first to last, as FeedByte would take it; the state carries over to the next call.
void FeedString(std::string_view text);
