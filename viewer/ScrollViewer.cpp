#include "viewer/ScrollViewer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/Backend.h"
#include "platform/CodePages.h"
#include "platform/Dos.h"
#include "platform/KeyCodes.h"
#include "platform/PString.h"
#include "platform/TextFile.h"
#include "platform/TextScreen.h"
#include "platform/VgaReader.h"
#include "platform/Video.h"
#include "sauce/SauceRecord.h"
#include "screen/Screen.h"
#include "viewer/AnsiInterpreter.h"
#include "viewer/BinaryPiece.h"
#include "viewer/Replay.h"
#include "viewer/TextDocument.h"

int32_t ScrollPosition = 0;
int8_t ScrollVelocity = 0;
uint8_t DecayCounter = 0;
int32_t ScrollLimit = 0;
int32_t PanPosition = 0;
int8_t PanVelocity = 0;
int32_t PanLimit = 0;

namespace {

// The scan lines of a text row, and those the screen shows: 16 and 400 unless the piece's font asks
// for other ones.
int RowScanLines = 16;
int ShownScanLines = 400;

void Push(int8_t& velocity, int amount)
{
    int pushed = velocity + amount;
    if (pushed > 127) pushed = 127;
    if (pushed < -128) pushed = -128;
    velocity = static_cast<int8_t>(pushed);
}
void Push(int scan_lines) { Push(ScrollVelocity, scan_lines); }

void Slow(int8_t& velocity)
{
    if (velocity > 0) {
        --velocity;
    } else if (velocity < 0) {
        ++velocity;
    }
}

void Bounce(int8_t& velocity) { velocity = static_cast<int8_t>(-(velocity / 2)); }

// Both ends bounce the motion back at half its speed.
void KeepWithin(int32_t& position, int8_t& velocity, int32_t limit)
{
    if (position > limit) {
        position = limit;
        Bounce(velocity);
    }
    if (position < 0) {
        position = 0;
        Bounce(velocity);
    }
}

// The canvas is as wide as the piece, at least the screen's 80 columns.
uint16_t canvas_columns = ScreenColumns;
int cell_dots = 9;

// The piece on view, as b replays it.
ReplayedPiece replayed;
bool IsReplayKey(uint8_t key) { return key == 'b' || key == 'B'; }
// What ended the replay is the last key; the view goes on still from where the replay left it.
uint8_t Replay()
{
    const ReplayEnd end = ReplayDocument(replayed, PanPosition);
    ScrollPosition = end.scroll_position;
    ScrollVelocity = PanVelocity = 0;
    return end.key;
}

void Glide(uint8_t last_key)
{
    // A piece wider than the screen glides on a page as short as the screen too, sideways.
    ScrollLimit = std::max<int32_t>(static_cast<int32_t>(HighestRow) * RowScanLines - ShownScanLines, 0);
    PanLimit = (canvas_columns - ScreenColumns) * cell_dots;
    // Unsigned 16-bit on purpose: for 26 to 29 rows it wraps high, so PgDn always pushes hard there.
    const auto hard_push_below = static_cast<uint16_t>((HighestRow - 30) * RowScanLines);
    for (;;) {
        ShowCanvasAt(static_cast<uint16_t>(ScrollPosition), static_cast<uint16_t>(PanPosition));
        uint8_t scan_code = 0;
        if (KeyPressed()) {
            last_key = ReadKey();
            if (last_key == 0) scan_code = ReadKey();
            if (IsReplayKey(last_key)) last_key = Replay();
        }
        // The last key persists: Enter or Space keeps the view still until another key comes.
        if (last_key == command::Enter || last_key == command::Space) ScrollVelocity = PanVelocity = 0;
        if (scan_code == scan::Home) {
            ScrollVelocity = 0;
            ScrollPosition = 0;
        }
        if (scan_code == scan::End) {
            ScrollVelocity = 0;
            ScrollPosition = ScrollLimit;
        }
        if (scan_code == scan::Up) Push(-3);
        if (scan_code == scan::PgUp) Push(ScrollPosition > 10 * RowScanLines ? -16 : -6);
        if (scan_code == scan::Down) Push(3);
        if (scan_code == scan::PgDn) Push(ScrollPosition < hard_push_below ? 16 : 6);
        // Sideways as up and down; a piece of the screen's width has nowhere to go.
        if (PanLimit > 0 && scan_code == scan::Left) Push(PanVelocity, -3);
        if (PanLimit > 0 && scan_code == scan::Right) Push(PanVelocity, 3);

        ScrollPosition += ScrollVelocity;
        PanPosition += PanVelocity;
        if (++DecayCounter == 3) {
            DecayCounter = 0;
            Slow(ScrollVelocity);
            Slow(PanVelocity);
        }
        KeepWithin(ScrollPosition, ScrollVelocity, ScrollLimit);
        KeepWithin(PanPosition, PanVelocity, PanLimit);
        if (last_key == command::Esc) return;
    }
}

// What the file is: text for the interpreter, or cells as they lie (BinaryText, XBin).
enum class PieceKind { Text, BinaryText, XBin };
struct PieceShape {
    PieceKind kind = PieceKind::Text;
    int columns = 0;         // the width the record or the XBin header gives; 0 the screen's
    int64_t data_bytes = 0;  // the bytes before the record and its comments
};

// The fonts a record's TInfoS can name that the machine has a ROM face for, with the character height
// and the scan lines the screen shows in that mode.
struct FontMode {
    std::string_view name;
    int lines;
    int shown_lines;
};
constexpr FontMode FontModes[] = {
    {"IBM VGA", 16, 400}, {"IBM VGA50", 8, 400}, {"IBM EGA", 14, 350}, {"IBM EGA43", 8, 350}};

// The Amiga fonts shown in the Amiga's face (ISO-8859-1, eight dots, in the VGA's 25 rows); the other
// Amiga names have no face yet.
constexpr std::string_view AmigaFaceNames[] = {"Amiga Topaz 1", "Amiga Topaz 1+", "Amiga Topaz 2", "Amiga Topaz 2+"};

// The font name of TInfoS: up to the first NUL, trailing spaces dropped.
std::string_view FontNameOf(const SauceBuffer& record)
{
    std::string_view name = record.Text(sauce_field::Filler);
    name = name.substr(0, std::min(name.find('\0'), name.size()));
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    return name;
}

// The code page of a name of the form "BASE ###" (three digits and more), or 0.
int CodePageOf(std::string_view name, std::string_view base)
{
    if (name.size() < base.size() + 4 || name.substr(0, base.size()) != base || name[base.size()] != ' ') return 0;
    const std::string_view digits = name.substr(base.size() + 1);
    if (digits.size() > 5) return 0;
    int page = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return 0;
        page = page * 10 + (c - '0');
    }
    return page;
}

bool EndsWithBin(const std::string& name)
{
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return tail == ".BIN";
}

// What the viewer changes of the display for a piece, and puts back while the screen is dark.
uint8_t saved_dac[64][3];
uint8_t saved_attribute_palette[16];
bool palette_changed = false;
bool font_loaded = false;
bool caption_set = false;

// Sets the display as the piece asks: the record's flags, its width; a BinaryText's or XBin's cells go
// into text memory here, with an XBin's palette into the DAC and its face into font memory. The canvas
// is blank while the display changes, and what is drawn after shows as asked.
PieceShape ShowAsRecorded(TextInput& input, const std::string& name)
{
    constexpr uint8_t BinaryTextType = 5, XBinType = 6;
    SauceBuffer record;
    const bool has_record = FindSauce(input.file, record);
    AnsiFlags flags = has_record ? AnsiFlagsOf(record) : AnsiFlags{};
    PieceShape shape;
    int64_t size = 0;
    Check(DosFileSize(input.file, size));
    shape.data_bytes = size;
    if (has_record) {
        shape.data_bytes = size - 128;
        const auto comments = static_cast<int64_t>(record.Number(sauce_field::Comments));
        const int64_t block = 5 + 64 * comments;
        uint8_t id[5] = {};
        if (comments > 0 && shape.data_bytes >= block) {
            Check(DosSeek(input.file, shape.data_bytes - block));
            CheckRead(input.file, id, sizeof id);
            if (std::memcmp(id, "COMNT", 5) == 0) shape.data_bytes -= block;
        }
    }
    uint8_t magic[5] = {};
    uint32_t got = 0;
    Check(DosSeek(input.file, 0));
    Check(DosRead(input.file, magic, sizeof magic, got));
    const auto data_type = has_record ? record.Number(sauce_field::DataType) : 0;
    if (got == sizeof magic && std::memcmp(magic, "XBIN\x1a", 5) == 0) {
        shape.kind = PieceKind::XBin;
    } else if (data_type == BinaryTextType || (!has_record && EndsWithBin(name))) {
        shape.kind = PieceKind::BinaryText;
        // FileType is half the width; 0 (or no record) is the screen's 80 columns.
        const auto half = has_record ? record.Number(sauce_field::FileType) : 0;
        shape.columns = half != 0 ? static_cast<int>(half) * 2 : ScreenColumns;
    } else if (data_type != XBinType) {
        shape.columns = has_record ? PieceColumnsOf(record) : 0;
        // PCBoard's and Avatar's colour codes are read when the record says the piece is written in them.
        constexpr uint8_t CharacterType = 1, PcBoardFile = 4, AvatarFile = 5;
        const auto file_type = has_record ? record.Number(sauce_field::FileType) : 0;
        if (data_type == CharacterType && file_type == PcBoardFile) SetDialect(Dialect::PcBoard);
        if (data_type == CharacterType && file_type == AvatarFile) SetDialect(Dialect::Avatar);
    }
    Check(DosSeek(input.file, 0));

    BinaryPiece piece;
    if (shape.kind != PieceKind::Text) {
        // Enough of the file for the rows shown; a huge one is not read whole.
        constexpr int64_t ReadLimit = int64_t{32} << 20;
        std::vector<uint8_t> bytes(static_cast<std::size_t>(std::clamp<int64_t>(shape.data_bytes, 0, ReadLimit)));
        uint32_t done = 0;
        if (!bytes.empty()) Check(DosRead(input.file, bytes.data(), static_cast<uint32_t>(bytes.size()), done));
        bytes.resize(done);
        if (shape.kind == PieceKind::XBin) {
            DecodeXBin(bytes.data(), bytes.size(), MaxRowCells, LastRenderedRow, piece);
            shape.columns = piece.columns;
            // An XBin's cells are eight dots wide, its colours as its header says.
            flags.ice_colours = piece.ice_colours;
            flags.spacing = LetterSpacing::EightDots;
        } else {
            DecodeBinaryText(bytes.data(), bytes.size(), shape.columns, MaxRowCells, LastRenderedRow, piece);
        }
    }

    // The font the record names, for text and BinaryText; an XBin brings its own face.
    FontMode mode = FontModes[0];
    if (has_record && shape.kind != PieceKind::XBin && (data_type == 1 || data_type == BinaryTextType)) {
        const std::string_view font_name = FontNameOf(record);
        bool known_name = font_name.empty();
        int code_page = 437;
        for (const FontMode& known : FontModes) {
            if (font_name == known.name) {
                mode = known;
                known_name = true;
            } else if (const int page = CodePageOf(font_name, known.name); page > 0) {
                // The mode's face for another code page, where the machine has it.
                if (page == 437 || CodePageGlyphs(page, known.lines) != nullptr) {
                    mode = known;
                    known_name = true;
                    code_page = page;
                }
            }
        }
        for (const std::string_view amiga : AmigaFaceNames) {
            if (font_name == amiga) {
                known_name = true;
                code_page = AmigaCodePage;
                // Its letters are eight dots, with no ninth dot repeated beside them.
                flags.spacing = LetterSpacing::EightDots;
            }
        }
        if (code_page != 437) font_loaded = LoadCodePageFont(code_page, mode.lines);
        // Said beside the picture, not over the art.
        if (!known_name) {
            const std::string lacking = "no face for the font \"" + std::string(font_name) + "\": shown in IBM VGA";
            SetDisplayCaption(lacking.c_str());
            caption_set = true;
        }
    }
    RowScanLines = mode.lines;
    // A terminal shows the rows that fit in it; the glide reaches the rest.
    ShownScanLines = ShownScanLinesFor(mode.lines, mode.shown_lines);
    if (mode.lines != 16 || mode.shown_lines != 400) SetCharacterHeight(mode.lines, mode.shown_lines);

    SetBlinking(!flags.ice_colours);
    cell_dots = flags.spacing == LetterSpacing::EightDots ? 8 : 9;
    SetCharacterDots(cell_dots);
    SetMonitorAspect(flags.aspect == PixelAspect::Square ? MonitorAspect::SquareDots : MonitorAspect::Stretched4x3);
    // A piece wider than the screen gets a canvas of its width, as wide as the offset register reaches.
    const int columns = shape.columns;
    canvas_columns = static_cast<uint16_t>(columns > ScreenColumns ? std::min(columns, MaxRowCells) : ScreenColumns);
    SetCanvasWidth(canvas_columns);
    SetCanvasColumns(canvas_columns, static_cast<uint16_t>(RowCells(Vga)));
    if (shape.kind == PieceKind::Text) return shape;

    for (int i = 0; i < 64; ++i) std::memcpy(saved_dac[i], Vga.dac.rgb[i], 3);
    std::memcpy(saved_attribute_palette, Vga.attribute_palette, sizeof saved_attribute_palette);
    if (piece.has_palette) {
        SetTextPalette(piece.palette);
        palette_changed = true;
    }
    if (piece.font_height > 0) {
        LoadFont(piece.font.data(), piece.font_characters, piece.font_height);
        // The face's own height, in the 400 lines of the VGA.
        RowScanLines = piece.font_height;
        SetCharacterHeight(RowScanLines, mode.shown_lines);
        ShownScanLines = ShownScanLinesFor(RowScanLines, mode.shown_lines);
        font_loaded = true;
        if (piece.font_characters == 512) {
            // Attribute bit 3 picks the face now: colours 8-15 show as 0-7, as a program set it.
            for (int c = 8; c < 16; ++c) {
                PortIn(0x3DA);
                PortOut(0x3C0, static_cast<uint8_t>(c));
                PortOut(0x3C0, saved_attribute_palette[c - 8]);
            }
            PortOut(0x3C0, 0x20);
            palette_changed = true;
        }
    }
    // The cells, row by row, at the canvas's line width.
    const std::size_t row_cells = static_cast<std::size_t>(RowCells(Vga));
    int rows = 0;
    for (; rows < piece.rows; ++rows) {
        const std::size_t from = static_cast<std::size_t>(rows) * row_cells * 2;
        const std::size_t count = static_cast<std::size_t>(piece.kept_columns) * 2;
        if (from + count > TextMemorySize) break;
        std::memcpy(CanvasBase + from, piece.cells.data() + static_cast<std::size_t>(rows) * count, count);
        MarkCanvasWritten(from, from + count);
    }
    TouchVideo();
    HighestRow = static_cast<uint16_t>(rows);
    return shape;
}

// Mode 3 as the rest of the program knows it, while the palette is dark: the fade-in that follows
// brings back the palette from before the view.
void RestoreDisplay()
{
    SetBlinking(true);
    SetCharacterDots(9);
    SetCharacterHeight(16, 400);
    RowScanLines = 16;
    ShownScanLines = 400;
    SetMonitorAspect(MonitorAspect::Stretched4x3);
    SetCanvasWidth(ScreenColumns);
    SetCanvasColumns(ScreenColumns, ScreenColumns);
    canvas_columns = ScreenColumns;
    cell_dots = 9;
    SetDialect(Dialect::Ansi);
    if (caption_set) SetDisplayCaption("");
    caption_set = false;
    if (font_loaded) LoadRomFont();
    font_loaded = false;
    if (palette_changed) {
        std::memcpy(SavedPalette, saved_dac, sizeof saved_dac);
        for (int c = 0; c < 16; ++c) {
            PortIn(0x3DA);
            PortOut(0x3C0, static_cast<uint8_t>(c));
            PortOut(0x3C0, saved_attribute_palette[c]);
        }
        PortOut(0x3C0, 0x20);
    }
    palette_changed = false;
}

}  // namespace

void ViewFile(const std::string& name)
{
    PrepareCanvas();
    TextInput input;
    Check(TextOpen(input, name));
    TextColor(7);
    TextBackground(0);
    HighestRow = 0;
    SetCursor(1, 1);
    const PieceShape shape = ShowAsRecorded(input, name);
    if (shape.kind == PieceKind::Text) RenderDocument(input);
    Check(TextClose(input));
    replayed = {name, shape.kind != PieceKind::Text, shape.columns, RowScanLines, ShownScanLines};
    ResetReplaySpeed();

    ScrollVelocity = 0;
    ScrollPosition = 0;
    DecayCounter = 0;
    PanVelocity = 0;
    PanPosition = 0;
    PanLimit = 0;
    // A key typed while the file rendered counts as the last key of the first frame.
    uint8_t last_key = KeyPressed() ? ReadKey() : 0;

    if (HighestRow * RowScanLines <= ShownScanLines && canvas_columns == ScreenColumns) {
        // Every byte read counts for Esc, a scan code too; a character b replays.
        for (uint8_t key = ReadKey(); key != command::Esc; key = ReadKey()) {
            if (key == 0 && ReadKey() == command::Esc) break;
            if (IsReplayKey(key) && Replay() == command::Esc) break;
        }
    } else {
        Glide(last_key);
    }

    if (KeyPressed()) ReadKey();
    PaletteFadeOut(10);
    RestoreDisplay();
    ShowCanvasAt(0);
    ClrScr();
}
