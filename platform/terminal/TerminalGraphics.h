// The VGA's own picture in terminals that can show pictures: which protocol a terminal gets, and the
// encoders that turn the renderer's picture of the machine into a terminal's bytes (kitty graphics
// placements over an image sent once, sixel images of a frame). The encoders are pure: the machine's
// state in, bytes out; each keeps only what it last sent, and nothing else writes that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/VgaReader.h"
#include "platform/render/PictureScaler.h"
#include "platform/terminal/TerminalCapabilities.h"

// ---- The choice

// What the environment says about the protocol, read once at start-up.
struct GraphicsEnvironment {
    const char* request = nullptr;  // KELVANE_GRAPHICS: "kitty", "sixel" or "cells"; null when unset
    bool multiplexer = false;       // inside tmux or GNU screen (TMUX, STY, or a TERM of theirs)
    bool tmux = false;              // inside tmux: pictures go through its passthrough
    bool remote = false;            // over SSH (SSH_CONNECTION)
};
GraphicsEnvironment GraphicsEnvironmentOf(const char* request, const char* term, const char* tmux, const char* sty,
                                          const char* ssh_connection);

// False, with why, when KELVANE_GRAPHICS names no protocol.
bool GraphicsRequestValid(const char* request, std::string& why);

// The protocol: the one asked for; else cells inside a multiplexer; else kitty's where the terminal
// answered its query, sixel where the device attributes hold 4 and the terminal is not over SSH; else
// cells. kitty_answered: the kitty graphics query was answered OK; attributes: the device attributes'
// parameters ("62;4;22").
GraphicsProtocol ChooseGraphics(const GraphicsEnvironment& environment, bool kitty_answered,
                                const std::string& attributes);

// The kitty graphics query, put before the device attributes query: a terminal that knows the protocol
// answers it, one that does not says nothing, and the device attributes end the wait either way. After
// it, a dot of an image of its own written over by an edit (the protocol's frames): a terminal that takes
// edits of an image answers that OK too.
std::string GraphicsQuery();

// An answer to the graphics query at text[at] (ESC _ G ... ESC \): 0 when it is none, -1 when it may be
// one but is not whole yet, else its length; ok says whether the terminal took the query, edits whether
// it took the edit.
int MatchGraphicsAnswer(const std::string& text, std::size_t at, bool& ok, bool& edits);

// ---- Where the picture goes

// The cells the picture covers and its size in the terminal's dots: the largest box of the monitor's
// shape inside the 80 x 25 cells at the top left. cell_width and cell_height are the terminal's cell in
// dots, 0 when it did not say (the VGA's 9 x 16 is taken then).
struct PictureBox {
    int columns = ScreenColumns, rows = ScreenRows;
    int width = 0, height = 0;  // in the terminal's dots
    bool operator==(const PictureBox&) const = default;
};
PictureBox FitPicture(PictureShape shape, int cell_width, int cell_height);

// ---- The encoders

std::string Base64(const uint8_t* bytes, std::size_t count);

// A command of a picture protocol as it must reach the terminal: as it is, or wrapped for tmux's
// passthrough (every ESC doubled inside ESC P tmux; ... ESC \).
void AppendCommand(std::string& out, const std::string& command, bool tmux);

// The kitty graphics protocol: the text rows the display shows, and around them the page the viewer
// glides over, rendered once into an image; each frame then only places the image's scan lines that the
// CRT controller shows. When some of its rows change (the cursor's row at a blink, a field typed into, a
// blinking cell), only the dots that changed go, as an edit of the image the terminal holds; a new image
// goes out only when most of its rows changed, the colours or the mode did, or the display left it.
class KittyPicture {
public:
    // The terminal shows nothing of ours any more (cleared, resized): the next Render sends anew.
    void Invalidate();
    // Whether the terminal takes edits of an image (it answered the edit of the query); when it does
    // not, a change of a row's dots sends a new image.
    void TakeEdits(bool edits) { edits_ = edits; }
    // Appends what makes the terminal show frame `frame` of the machine in box; nothing when it shows it.
    void Render(const TextCells& cells, const VgaState& vga, uint64_t frame, const PictureBox& box, bool tmux,
                std::string& out);
    // Images sent since the start, and edits of them, for tests and measurements.
    int ImagesSent() const { return images_sent_; }
    int EditsSent() const { return edits_sent_; }

    // At most this many text rows go into one image, well within what terminals take (the picture's
    // 720 dots by 8,192 lines); a taller page is sent in windows around the shown rows.
    static constexpr int MostImageRows = 512;

private:
    // The image holds the rows the display shows, in its colours and width: only rows of it may differ.
    bool ImageFits(const VgaState& vga, uint32_t first_row, int rows_needed) const;
    // Brings the image's rows up to date by edits of it; false, with nothing appended, when most of its
    // rows changed and a new image is the better buy, or dots changed and the terminal takes no edits.
    bool EditRows(const TextCells& cells, const VgaState& vga, uint64_t frame, bool tmux, std::string& out);
    void SendImage(const TextCells& cells, const VgaState& vga, uint64_t frame, uint32_t top_cell, int rows, bool tmux,
                   std::string& out);

    int image_id_ = 0;       // 0: none shown
    uint32_t top_cell_ = 0;  // the image's first row, a cell address
    uint32_t stride_ = 0;    // the cells from one of its rows to the next (the CRTC's offset)
    int rows_ = 0;
    int width_ = 0;                 // in dots
    std::vector<TextRowKey> keys_;  // of the image's rows
    uint32_t colours_[16] = {};
    std::string placed_;            // the last placement sent
    std::string old_image_delete_;  // the image replaced, deleted once the new one is placed
    int images_sent_ = 0;
    int edits_sent_ = 0;
    bool edits_ = true;
};

// Sixel: the frame the display shows as a 16-colour image in the box's dots, each dot the colour of the
// picture's dot it falls on, sent whole when it changed.
class SixelPicture {
public:
    void Invalidate()
    {
        shown_.clear();
        shown_box_ = {};
    }
    void Render(const TextCells& cells, const VgaState& vga, uint64_t frame, const PictureBox& box, bool tmux,
                std::string& out);

private:
    std::vector<uint8_t> shown_;  // the dots and colours last sent
    PictureBox shown_box_{0, 0, 0, 0};
};

// The picture of the screen as colour numbers (0-15), PictureWidthOf(vga) x 400 dots, as the renderer
// draws it.
void RenderIndexed(const TextCells& cells, const VgaState& vga, uint64_t frame, uint8_t* indices);

// A sixel image of indices (width x height colour numbers 0-15, rows top down) in the 16 colours given as
// 8-bit red, green, blue, written as the percentages sixel takes.
std::string EncodeSixel(const uint8_t* indices, int width, int height, const uint8_t colours[16][3]);
