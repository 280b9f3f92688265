// The VGA's picture for terminals with graphics: the protocol chosen, the box it fills, and the kitty and
// sixel bytes, checked byte for byte and against the renderer's own picture.
#include "platform/terminal/TerminalGraphics.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/render/TextRenderer.h"
#include "platform/terminal/TerminalQuery.h"

namespace {

// An explicit request settles the protocol whatever the terminal answered. Without one, a
// multiplexer means plain cells, then a kitty answer wins, then sixel, which is ruled out over ssh
// while kitty is not.
TEST(TerminalGraphics, ProtocolFollowsTheRequestThenTheTerminal)
{
    // The first four strings after the name are the request and the environment as the program
    // finds them, null for unset. The last two inputs are what the terminal itself replied:
    // whether it answered the kitty query, and its device attributes as numbers parted by
    // semicolons, empty when it gave none.
    struct Case {
        const char* name;
        const char* request;
        const char* term;
        const char* tmux;
        const char* ssh;
        bool kitty_answered;
        const char* attributes;
        GraphicsProtocol expected;
    };
    // Attributes have to be compared as whole numbers: "63;1;2;4;6" holds a 4 and gives sixel,
    // while "64;14;22" holds the digit 4 only inside 14 and stays with cells. The tmux and screen
    // rows carry favourable answers on purpose, to show that they are disregarded there.
    const Case cases[] = {
        {"kitty answers", nullptr, "xterm-kitty", nullptr, nullptr, true, "62;22", GraphicsProtocol::Kitty},
        {"kitty over ssh", nullptr, "xterm-kitty", nullptr, "1.2.3.4 5 6.7.8.9 22", true, "62",
         GraphicsProtocol::Kitty},
        {"attributes with 4", nullptr, "xterm", nullptr, nullptr, false, "63;1;2;4;6", GraphicsProtocol::Sixel},
        {"sixel not over ssh", nullptr, "xterm", nullptr, "1.2.3.4 5 6.7.8.9 22", false, "63;4",
         GraphicsProtocol::Cells},
        {"asked for over ssh", "sixel", "xterm", nullptr, "1.2.3.4 5 6.7.8.9 22", false, "", GraphicsProtocol::Sixel},
        {"14 is not 4", nullptr, "xterm", nullptr, nullptr, false, "64;14;22", GraphicsProtocol::Cells},
        {"no answer", nullptr, "xterm", nullptr, nullptr, false, "", GraphicsProtocol::Cells},
        {"tmux answers for itself", nullptr, "tmux-256color", "/tmp/tmux-0/default,1,0", nullptr, true, "4",
         GraphicsProtocol::Cells},
        {"screen", nullptr, "screen.xterm-256color", nullptr, nullptr, true, "4", GraphicsProtocol::Cells},
        {"tmux, asked for", "kitty", "screen", "/tmp/tmux-0/default,1,0", nullptr, false, "", GraphicsProtocol::Kitty},
        {"cells asked for", "cells", "xterm-kitty", nullptr, nullptr, true, "4", GraphicsProtocol::Cells},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GraphicsEnvironment environment = GraphicsEnvironmentOf(c.request, c.term, c.tmux, nullptr, c.ssh);
        EXPECT_EQ(ChooseGraphics(environment, c.kitty_answered, c.attributes), c.expected);
    }
    // With a plain xterm and an empty tmux value, only the fourth argument marks the multiplexer
    // here; the table above passes null for it throughout.
    EXPECT_TRUE(GraphicsEnvironmentOf(nullptr, "xterm", "", "1234.pts-0.host", nullptr).multiplexer);
    // The tmux mark has to survive an explicit request: asking for kitty settles the protocol, but
    // the commands still need tmux's wrapping to reach the terminal outside.
    EXPECT_TRUE(GraphicsEnvironmentOf("kitty", "screen", "/tmp/tmux-0/default,1,0", nullptr, nullptr).tmux);

    std::string why;
    EXPECT_TRUE(GraphicsRequestValid(nullptr, why));
    EXPECT_TRUE(GraphicsRequestValid("sixel", why));
    // The value is refused for its capital letter and its trailing Esc alike. The message must
    // spell the Esc out as \x1b, since printing the raw byte would send a control to the user's
    // terminal.
    EXPECT_FALSE(GraphicsRequestValid("Kitty\x1b", why));
    EXPECT_NE(why.find("KELVANE_GRAPHICS=Kitty\\x1b: not kitty, sixel or cells"), std::string::npos) << why;
}

// Answers arrive on the same input as the user's typing, so the scanner has to cut them out and
// hand on the remaining bytes in order, even when a read ends in the middle of an answer.
TEST(TerminalGraphics, TheKittyAnswerLeavesTheKeysWhateverTheSplit)
{
    // The image number tells the two answers apart: 31 belongs to the support query and sets
    // kitty_graphics, 32 to the trial edit and sets kitty_edits. Only OK sets either; an error is
    // still swallowed, not passed on as keys.
    const std::string ok = "\x1b_Gi=31;OK\x1b\\";
    const std::string refused = "\x1b_Gi=31;EINVAL:unknown format\x1b\\";
    const std::string attributes = "\x1b[?62;4c";
    const std::string edited = "\x1b_Gi=32,r=1;OK\x1b\\";
    // Fed one byte or five at a time, this answer spans many calls to Feed, so a scanner that gave
    // up after some fixed length would spill the error's text into the keys.
    const std::string not_edited =
        "\x1b_Gi=32,r=1;EINVAL:" + std::string(200, 'x') + "\x1b\\";  // an error's text, however long
    struct Case {
        const char* name;
        std::string input;
        std::string keys;
        bool kitty, edits;
    };
    // In the last row Esc _ G starts like an answer, but x does not continue one, so all four
    // bytes must come out as typed. The device attributes are removed in the other rows too,
    // whatever stands before or after them.
    const Case cases[] = {
        {"ok", "a" + ok + "b" + attributes, "ab", true, false},
        {"ok, edits too", ok + "c" + edited + attributes, "c", true, true},
        {"ok, edits refused", ok + not_edited + attributes + "d", "d", true, false},
        {"refused", refused + attributes + "q", "q", false, false},
        {"Alt+_ then G is a key", "\x1b_Gx", "\x1b_Gx", false, false},
    };
    for (const Case& c : cases) {
        for (std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{5}}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            QueryAnswers answers;
            std::string keys;
            AnswerScanner scanner;
            // A piece of 0 stands for the whole input in a single call; using it as the step
            // itself would keep the loop from advancing.
            const std::size_t step = piece == 0 ? c.input.size() : piece;
            for (std::size_t at = 0; at < c.input.size(); at += step) {
                const std::string part = c.input.substr(at, step);
                scanner.Feed(reinterpret_cast<const uint8_t*>(part.data()), part.size(), true, answers, keys);
            }
            // Finish must come after the last Feed, before the keys are compared: bytes still held
            // back as the possible start of an answer can only be given up as keys once no more
            // input is coming.
            scanner.Finish(keys);
            EXPECT_EQ(keys, c.keys);
            EXPECT_EQ(answers.kitty_graphics, c.kitty);
            EXPECT_EQ(answers.kitty_edits, c.edits);
        }
    }
    // Four commands in a fixed order: ask about a one-dot image 31, send a one-dot image 32, edit
    // its first frame, delete it. The sending and the deletion carry q=2, which silences their
    // replies, so the terminal replies only to the query and the edit. AAAA is the three zero
    // bytes of one black dot.
    EXPECT_EQ(GraphicsQuery(),
              "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b_Ga=t,i=32,s=1,v=1,t=d,f=24,q=2;AAAA\x1b\\"
              "\x1b_Ga=f,i=32,r=1,s=1,v=1,t=d,f=24;AAAA\x1b\\\x1b_Ga=d,d=I,i=32,q=2\x1b\\");
}

// The picture is fitted into 80 by 25 cells, keeping its shape, and the box gives columns, rows,
// then width and height in dots. Dots round down, cells to the nearest: in 10 by 20 cells the
// limit is 800 by 500, 4:3 at 500 high is 666 wide, and 66.6 columns become 67.
TEST(TerminalGraphics, ThePictureFillsTheLargestBoxOfItsShape)
{
    struct Case {
        const char* name;
        PictureShape shape;
        int cell_width, cell_height;
        PictureBox expected;
    };
    // Narrow cells make the width the limit: 80 columns of 7 are 560, so the height is 420, and
    // 17.5 rows become 18. With square dots 800 wide gives 444 high, and 22.2 rows become 22, not
    // 23. Cell sizes of 0 fall back to 9 by 16, where 400 high gives 533 wide and 59 columns.
    const Case cases[] = {
        {"4:3 in wide cells", {720, false}, 10, 20, {67, 25, 666, 500}},
        {"4:3 in narrow cells", {720, false}, 7, 24, {80, 18, 560, 420}},
        {"square 9:5", {720, true}, 10, 20, {80, 22, 800, 444}},
        {"square 8:5", {640, true}, 8, 16, {80, 25, 640, 400}},
        {"cells unknown: the VGA's", {720, false}, 0, 0, {59, 25, 533, 400}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FitPicture(c.shape, c.cell_width, c.cell_height), c.expected);
    }
}

TEST(TerminalGraphics, Base64AsTheRfcGivesIt)
{
    // One and two leftover bytes cover both paddings. The last pair has bytes above 7Fh, which
    // must be taken as unsigned: FF FE FD splits into 63, 63, 59 and 61, written as "//79". No
    // input holds a zero byte, so strlen gives the true length.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xff\xfe\xfd", "//79"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(Base64(reinterpret_cast<const uint8_t*>(in), std::strlen(in)), out) << in;
}

TEST(TerminalGraphics, TmuxPassthroughDoublesEveryEscape)
{
    std::string out;
    // tmux ends the passthrough at a single Esc followed by a backslash, so the command's own
    // ending has to be doubled or it would cut the wrapper short. The two escapes of the command
    // become four, and the wrapper's opening and closing ones stay single.
    AppendCommand(out, "\x1b_Ga=p\x1b\\", true);
    EXPECT_EQ(out, "\x1bPtmux;\x1b\x1b_Ga=p\x1b\x1b\\\x1b\\");
}

TEST(TerminalGraphics, SixelBandsRunsAndPercentColours)
{
    // Six rows of five dots of colour 1 and one of 0, then a row of colour 2: one band and a seventh row.
    std::vector<uint8_t> dots;
    for (int y = 0; y < 6; ++y) dots.insert(dots.end(), {1, 1, 1, 1, 1, 0});
    dots.insert(dots.end(), {2, 2, 2, 2, 2, 2});
    uint8_t colours[16][3] = {};
    // Sixel colours are in per cent, rounded to the nearest: AAh is 170 of 255, or 67, and 55h is
    // 85 of 255, or 33.
    colours[1][0] = 0xAA, colours[1][1] = 0x55;  // the VGA's brown: 2/3 red, 1/3 green
    colours[2][0] = colours[2][1] = colours[2][2] = 0xFF;
    std::string palette = "#0;2;0;0;0#1;2;67;33;0#2;2;100;100;100";
    for (int c = 3; c < 16; ++c) palette += "#" + std::to_string(c) + ";2;0;0;0";
    // A sixel character is 63 plus six bits, the top dot lowest. Colour 0 skips five empty columns
    // with !5? and then fills one with ~ (63 + 63); $ returns to the left edge for colour 1, whose
    // empty last column is left out. After - comes the seventh row, where only the top bit is set:
    // @ is 63 + 1.
    EXPECT_EQ(EncodeSixel(dots.data(), 6, 7, colours), "\x1bP0;1;0q\"1;1;6;7" + palette + "#0!5?~$#1!5~-#2!6@\x1b\\");
}

// A screen of the machine's own: mode 3 at power-on, text of every colour, over a page taller than it.
struct Machine {
    // A private copy of the registers, so changes made through it leave the global Vga as ResetVga
    // set it.
    VgaState vga;
    std::vector<uint8_t> memory = std::vector<uint8_t>(static_cast<std::size_t>(CanvasRows) * RowBytes);
    Machine()
    {
        ResetVga();
        vga = Vga;
        vga.crtc.regs[0x0A] |= 0x20;  // no cursor
        // The first 60 rows hold the page, the rest is blank grey on black, which is how the
        // page's height can be told. Characters repeat after 200 cells and attributes after 896,
        // so no two page rows hold the same bytes. Attributes stay below 128: bit 7 would make
        // text blink and the picture depend on the frame number.
        for (std::size_t cell = 0; cell < memory.size() / 2; ++cell) {
            const bool page = cell < static_cast<std::size_t>(60) * ScreenColumns;
            memory[cell * 2] = page ? static_cast<uint8_t>(0x20 + cell % 200) : 0x20;
            memory[cell * 2 + 1] = page ? static_cast<uint8_t>(cell / 7 % 128) : 0x07;
        }
    }
    // The cells point into memory without copying it, so a byte written there shows at the next
    // render.
    TextCells Cells() const { return {memory.data(), 0, static_cast<uint32_t>(memory.size() / 2)}; }
    void Pan(int row, int preset)
    {
        // The start address counts cells, not bytes, and is split over three registers, with 1Bh
        // taking the bits above the usual sixteen. Row 20 is cell 1600, or 640h: 06h goes to
        // register 0Ch and 40h to 0Dh.
        const uint32_t cell = static_cast<uint32_t>(row) * ScreenColumns;
        vga.crtc.regs[0x1B] = static_cast<uint8_t>(cell >> 16);
        vga.crtc.regs[0x0C] = static_cast<uint8_t>(cell >> 8);
        vga.crtc.regs[0x0D] = static_cast<uint8_t>(cell);
        vga.crtc.regs[0x08] = static_cast<uint8_t>(preset);
    }
};

// The kitty commands in bytes, each as its keys and its payload.
struct KittyCommand {
    std::string keys, payload;
};
// Bytes outside the commands are appended to other, which is not emptied here, so a caller that
// checks it must clear it between renders. Each command has to be complete, with its closing Esc
// and backslash.
std::vector<KittyCommand> KittyCommands(const std::string& bytes, std::string& other)
{
    std::vector<KittyCommand> commands;
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (bytes.compare(at, 3, "\x1b_G") != 0) {
            other += bytes[at++];
            continue;
        }
        const std::size_t end = bytes.find("\x1b\\", at);
        const std::string body = bytes.substr(at + 3, end - at - 3);
        // Placements and deletions carry no payload and no semicolon; the whole body is then the
        // keys.
        const std::size_t semicolon = body.find(';');
        commands.push_back(
            {body.substr(0, semicolon), semicolon == std::string::npos ? "" : body.substr(semicolon + 1)});
        at = end + 2;
    }
    return commands;
}

std::vector<uint8_t> Unbase64(const std::string& text)
{
    std::vector<uint8_t> out;
    uint32_t word = 0;
    int bits = 0;
    for (const char c : text) {
        const char* letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const char* p = std::strchr(letters, c);
        if (c == '=' || p == nullptr) break;
        // Old bits are not masked off: they move up and the cast to a byte drops them. For "Zg=="
        // the letters are 25 and 32, the word is 1632 with 12 bits, and shifting out the 4 spare
        // bits leaves 102, the letter f.
        word = word << 6 | static_cast<uint32_t>(p - letters);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<uint8_t>(word >> bits));
        }
    }
    return out;
}

// The image that the commands transmit, inflated: its dots as red, green, blue.
std::vector<uint8_t> TransmittedImage(const std::vector<KittyCommand>& commands, std::size_t dots,
                                      const char* action = "a=t")
{
    std::string payload;
    for (const KittyCommand& command : commands) {
        // Later pieces of a long payload carry only m= and no action, so they are recognised by
        // that. They do not say which image they belong to: the commands passed in must hold just
        // one payload of this kind, or two would run together.
        if (command.keys.rfind(action, 0) == 0 || command.keys.rfind("m=", 0) == 0) {
            EXPECT_LE(command.payload.size(), 4096u);
            // The pieces are joined before decoding, which stops at the first padding sign;
            // padding inside an earlier piece would therefore shorten the data and fail the
            // inflation below.
            payload += command.payload;
        }
    }
    const std::vector<uint8_t> packed = Unbase64(payload);
    std::vector<uint8_t> rgb(dots * 3);
    // uncompress takes the buffer's capacity in size and leaves the inflated length there. Too
    // many dots fail with an error code and too few leave size short, so the two checks together
    // prove the exact length.
    uLongf size = static_cast<uLongf>(rgb.size());
    EXPECT_EQ(uncompress(rgb.data(), &size, packed.data(), static_cast<uLong>(packed.size())), Z_OK);
    EXPECT_EQ(size, rgb.size());
    return rgb;
}

// One KittyPicture is kept through all the steps, since each output depends on what the terminal
// already holds. Image numbers alternate between 1 and 2, so the new image can be placed while the
// old one is still shown.
TEST(TerminalGraphics, KittySendsTheScreenOnceAndThePageOnceThenOnlyPlacements)
{
    Machine m;
    const PictureBox box{67, 25, 666, 500};
    KittyPicture kitty;
    std::string out, other;

    // At rest at the top: the screen's 25 rows, the renderer's picture dot for dot.
    kitty.Render(m.Cells(), m.vga, 0, box, false, out);
    std::vector<KittyCommand> commands = KittyCommands(out, other);
    ASSERT_GE(commands.size(), 3u);
    EXPECT_EQ(commands.front().keys, "a=t,t=d,f=24,o=z,s=720,v=400,i=1,q=2,m=1");
    EXPECT_EQ(commands[commands.size() - 2].keys, "m=0");
    EXPECT_EQ(commands.back().keys, "a=p,i=1,p=1,y=0,h=400,c=67,r=25,C=1,z=-1,q=2");
    // The cursor goes home first because kitty places an image at the cursor; C=1 then keeps the
    // placement from moving it.
    EXPECT_EQ(other, "\x1b[H");
    std::vector<uint8_t> picture(PictureBytes);
    RenderPicture(m.Cells(), m.vga, 0, picture.data());
    EXPECT_EQ(TransmittedImage(commands, PicturePixels), picture);

    out.clear();
    kitty.Render(m.Cells(), m.vga, 1, box, false, out);
    EXPECT_EQ(out, "") << "nothing changed";

    // The glide's first scan lines: the page, its 60 rows, goes once, and the screen's image is deleted.
    m.Pan(0, 3);
    out.clear();
    other.clear();
    kitty.Render(m.Cells(), m.vga, 2, box, false, out);
    commands = KittyCommands(out, other);
    EXPECT_EQ(commands.front().keys, "a=t,t=d,f=24,o=z,s=720,v=960,i=2,q=2,m=1");
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands[commands.size() - 2].keys, "a=p,i=2,p=1,y=3,h=400,c=67,r=25,C=1,z=-1,q=2");
    EXPECT_EQ(commands.back().keys, "a=d,d=I,i=1,q=2");
    std::vector<uint8_t> page = TransmittedImage(commands, std::size_t{720} * 960);
    for (const int row : {0, 20, 34}) {
        m.Pan(row, 0);
        RenderPicture(m.Cells(), m.vga, 2, picture.data());
        // A text row is 16 lines of 720 dots at 3 bytes, 34560 bytes, so the view from row 20
        // begins at byte 691200 of the page.
        EXPECT_EQ(std::memcmp(page.data() + std::size_t{720} * 3 * 16 * static_cast<std::size_t>(row), picture.data(),
                              PictureBytes),
                  0)
            << "row " << row;
    }

    // Each frame of the glide after it: one placement, the CRT controller's scan line in the page.
    for (const auto& [row, preset] : {std::pair{0, 9}, std::pair{12, 5}, std::pair{35, 0}, std::pair{0, 0}}) {
        // The offset into the page is row * 16 + preset: row 12 with preset 5 gives 197. Row 35
        // gives 560, the furthest possible, as 560 + 400 is the page's 960 lines. Reusing p=1
        // moves the one placement instead of adding another. Back at the top, the page's image
        // goes on serving.
        m.Pan(row, preset);
        out.clear();
        kitty.Render(m.Cells(), m.vga, 3, box, false, out);
        EXPECT_EQ(out, "\x1b[H\x1b_Ga=p,i=2,p=1,y=" + std::to_string(row * 16 + preset) +
                           ",h=400,c=67,r=25,C=1,z=-1,q=2\x1b\\");
        EXPECT_LE(out.size(), 60u);
    }
    EXPECT_EQ(kitty.ImagesSent(), 2);

    // A palette step of a fade: a new picture, placed before the old one goes.
    m.vga.dac.rgb[7][0] = 10;
    out.clear();
    other.clear();
    kitty.Render(m.Cells(), m.vga, 4, box, false, out);
    commands = KittyCommands(out, other);
    EXPECT_EQ(commands.front().keys, "a=t,t=d,f=24,o=z,s=720,v=400,i=1,q=2,m=1");
    EXPECT_EQ(commands.back().keys, "a=d,d=I,i=2,q=2");
    EXPECT_EQ(kitty.ImagesSent(), 3);
}

TEST(TerminalGraphics, KittyPageTallerThanAnImageGoesInWindowsAroundTheDisplay)
{
    Machine m;
    // Filling the whole text memory leaves no blank rows to end the page, which makes it taller
    // than the largest image allowed.
    for (std::size_t i = 0; i < m.memory.size(); i += 2) m.memory[i] = static_cast<uint8_t>('A' + i / 2 % 26);
    KittyPicture kitty;
    std::string out, other;
    m.Pan(700, 4);
    kitty.Render(m.Cells(), m.vga, 0, FitPicture({720, false}, 10, 20), false, out);
    const std::vector<KittyCommand> commands = KittyCommands(out, other);
    // A preset of 4 brings part of a 26th row into view, so 26 rows are shown and the rest of the
    // window is shared out above and below them.
    const int margin = (KittyPicture::MostImageRows - 26) / 2;
    EXPECT_EQ(commands.front().keys,
              "a=t,t=d,f=24,o=z,s=720,v=" + std::to_string(KittyPicture::MostImageRows * 16) + ",i=1,q=2,m=1");
    EXPECT_EQ(commands.back().keys,
              "a=p,i=1,p=1,y=" + std::to_string(margin * 16 + 4) + ",h=400,c=67,r=25,C=1,z=-1,q=2");
    // The last row of the text memory in view: the window stops at the memory's end.
    m.Pan(CanvasRows - 26, 15);
    out.clear();
    kitty.Render(m.Cells(), m.vga, 0, FitPicture({720, false}, 10, 20), false, out);
    // The display's first row is 26 rows from the end of memory, and the window cannot go past
    // that end, so all the spare rows lie above the display.
    EXPECT_NE(out.find("a=p,i=2,p=1,y=" + std::to_string((KittyPicture::MostImageRows - 26) * 16 + 15)),
              std::string::npos);
}

// A key's number in a command's keys ("y" in "a=f,...,y=64,..."); -1 when it has none.
int KeyValue(const std::string& keys, const std::string& key)
{
    // The comma put before both strings makes the key match only at its start, the first key
    // included. It also makes the position found in the longer string the key's own position in
    // keys: in "a=f,r=1" the key r is found at 4.
    const std::size_t at = ("," + keys).find("," + key + "=");
    return at == std::string::npos ? -1 : std::stoi(keys.substr(at + key.size() + 1));
}

// What the terminal holds after the edits in commands: each a=f's dots written over image (width dots a line).
void ApplyEdits(const std::vector<KittyCommand>& commands, int width, std::vector<uint8_t>& image)
{
    for (std::size_t k = 0; k < commands.size(); ++k) {
        if (commands[k].keys.rfind("a=f", 0) != 0) continue;
        std::vector<KittyCommand> pieces{commands[k]};
        while (commands[k].keys.find("m=1") != std::string::npos) pieces.push_back(commands[++k]);
        const int x = KeyValue(pieces[0].keys, "x"), y = KeyValue(pieces[0].keys, "y");
        const int w = KeyValue(pieces[0].keys, "s"), h = KeyValue(pieces[0].keys, "v");
        // A missing x reads as -1 and stops here, before it could be used as an offset for the
        // copying below.
        ASSERT_GE(x, 0);
        ASSERT_LE(x + w, width);
        const std::vector<uint8_t> dots = TransmittedImage(pieces, static_cast<std::size_t>(w) * h, "a=f");
        for (int line = 0; line < h; ++line)
            std::memcpy(image.data() + (static_cast<std::size_t>(y + line) * width + x) * 3,
                        dots.data() + static_cast<std::size_t>(line) * w * 3, static_cast<std::size_t>(w) * 3);
    }
}

TEST(TerminalGraphics, KittyBlinkOfTheCursorSendsItsCellNotTheImage)
{
    Machine m;
    m.vga.crtc.regs[0x0A] = 0x0D;  // the cursor on scan lines 13-14 of cell 325: row 4, column 5
    m.vga.crtc.regs[0x0B] = 0x0E;
    m.vga.crtc.regs[0x0E] = 0x01;
    m.vga.crtc.regs[0x0F] = 0x45;
    const PictureBox box{67, 25, 666, 500};
    KittyPicture kitty;
    std::string out, other;
    kitty.Render(m.Cells(), m.vga, 0, box, false, out);
    std::vector<uint8_t> shown = TransmittedImage(KittyCommands(out, other), PicturePixels);
    std::vector<uint8_t> picture(PictureBytes);
    // The picture at frame 0 has been sent. Half a period later the cursor's phase has changed, at
    // the full period it has changed back, and one frame on it is still the same, so exactly two
    // edits go out.
    for (const uint64_t frame : {CursorBlinkFrames / 2, CursorBlinkFrames, CursorBlinkFrames + 1}) {
        SCOPED_TRACE(frame);
        out.clear();
        other.clear();
        kitty.Render(m.Cells(), m.vga, frame, box, false, out);
        if (frame == CursorBlinkFrames + 1) {
            EXPECT_EQ(out, "") << "the same phase";
            continue;
        }
        const std::vector<KittyCommand> commands = KittyCommands(out, other);
        ASSERT_EQ(commands.size(), 1u);
        // Column 5 and row 4 of 9 by 16 dots give x=45 and y=64. The whole cell goes although the
        // cursor covers two of its lines. X=1 replaces the dots instead of blending them, and r=1
        // edits the image's first frame in place.
        EXPECT_EQ(commands[0].keys, "a=f,r=1,i=1,x=45,y=64,s=9,v=16,t=d,f=24,o=z,X=1,q=2,m=0");
        EXPECT_EQ(other, "") << "the placement stays";
        ApplyEdits(commands, PictureWidth, shown);
        RenderPicture(m.Cells(), m.vga, frame, picture.data());
        EXPECT_EQ(shown, picture);
    }
    EXPECT_EQ(kitty.ImagesSent(), 1);
    EXPECT_EQ(kitty.EditsSent(), 2);

    // A terminal that takes no edits gets the screen again at a blink.
    kitty.TakeEdits(false);
    out.clear();
    other.clear();
    kitty.Render(m.Cells(), m.vga, CursorBlinkFrames * 3 / 2, box, false, out);
    const std::vector<KittyCommand> commands = KittyCommands(out, other);
    EXPECT_EQ(commands.front().keys, "a=t,t=d,f=24,o=z,s=720,v=400,i=2,q=2,m=1");
    RenderPicture(m.Cells(), m.vga, CursorBlinkFrames * 3 / 2, picture.data());
    EXPECT_EQ(TransmittedImage(commands, PicturePixels), picture);
    EXPECT_EQ(kitty.EditsSent(), 2);
}

TEST(TerminalGraphics, KittyChangedRowsGoAsEditsUntilMostRowsChange)
{
    Machine m;
    const PictureBox box{67, 25, 666, 500};
    KittyPicture kitty;
    std::string out, other;
    m.Pan(0, 3);  // the page's 60 rows in one image, rows 0-25 shown
    kitty.Render(m.Cells(), m.vga, 0, box, false, out);
    const std::size_t page_dots = std::size_t{720} * 960;
    std::vector<uint8_t> shown = TransmittedImage(KittyCommands(out, other), page_dots);
    // The expected page is put together from three views of 25 rows, starting at rows 0, 25 and
    // 35; the last overlaps the second to end exactly at row 59. The pan must be put back
    // afterwards, or the next render would see a moved display.
    const auto page = [&m](std::vector<uint8_t>& rgb) {
        std::vector<uint8_t> picture(PictureBytes);
        for (const int row : {0, 25, 35}) {
            m.Pan(row, 0);
            RenderPicture(m.Cells(), m.vga, 0, picture.data());
            std::memcpy(rgb.data() + std::size_t{720} * 3 * 16 * static_cast<std::size_t>(row), picture.data(),
                        PictureBytes);
        }
        m.Pan(0, 3);
    };
    // Only characters are written; the attributes stay, and with them the places where text and
    // background have the same colour.
    const auto put = [&m](int row, int column, const char* text) {
        for (std::size_t k = 0; text[k] != '\0'; ++k)
            m.memory[(static_cast<std::size_t>(row) * ScreenColumns + static_cast<std::size_t>(column) + k) * 2] =
                static_cast<uint8_t>(text[k]);
    };
    // A field typed into over two rows, a row of the page below the display, and a row written with what it
    // held: one edit a run of rows, as wide as the dots that differ.
    put(10, 30, "Typed");
    put(11, 12, "over");
    put(40, 79, "!");
    const uint8_t same = m.memory[(20 * ScreenColumns + 3) * 2];
    put(20, 3, std::string(1, static_cast<char>(same)).c_str());
    out.clear();
    kitty.Render(m.Cells(), m.vga, 0, box, false, out);
    std::vector<KittyCommand> commands = KittyCommands(out, other);
    ASSERT_EQ(commands.size(), 2u);
    // Both rows share one box: x=108 is column 12, where "over" begins, and y=160 is row 10. The
    // right edge is dot 295, inside column 32, though "Typed" runs to column 34: cells 833 and 834
    // have attribute 77h, grey on grey, so their new letters change no dot.
    EXPECT_EQ(commands[0].keys, "a=f,r=1,i=1,x=108,y=160,s=187,v=32,t=d,f=24,o=z,X=1,q=2,m=0");
    EXPECT_EQ(commands[1].keys, "a=f,r=1,i=1,x=711,y=640,s=7,v=16,t=d,f=24,o=z,X=1,q=2,m=0");
    ApplyEdits(commands, PictureWidth, shown);
    std::vector<uint8_t> expected(page_dots * 3);
    page(expected);
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(kitty.ImagesSent(), 1);

    // Thirty of the sixty rows changed: still edits. Thirty-one: a new image, the old one deleted once placed.
    for (int row = 0; row < 30; ++row) put(row * 2, 0, "#");
    out.clear();
    kitty.Render(m.Cells(), m.vga, 0, box, false, out);
    commands = KittyCommands(out, other);
    // The edits are applied to the picture left by the earlier ones, so a change missed in any
    // step would still show in the comparison.
    ApplyEdits(commands, PictureWidth, shown);
    page(expected);
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(kitty.ImagesSent(), 1);
    for (int row = 0; row < 31; ++row) put(row, 1, "%");
    out.clear();
    kitty.Render(m.Cells(), m.vga, 0, box, false, out);
    commands = KittyCommands(out, other);
    EXPECT_EQ(commands.front().keys, "a=t,t=d,f=24,o=z,s=720,v=960,i=2,q=2,m=1");
    EXPECT_EQ(commands.back().keys, "a=d,d=I,i=1,q=2");
    EXPECT_EQ(kitty.ImagesSent(), 2);
}

TEST(TerminalGraphics, IndexedPictureIsTheRenderersThroughTheColours)
{
    Machine m;
    m.vga.crtc.regs[0x0A] = 0x0D;  // a cursor on scan lines 13-14 of cell 325, in view
    m.vga.crtc.regs[0x0B] = 0x0E;
    m.vga.crtc.regs[0x0E] = 0x01;
    m.vga.crtc.regs[0x0F] = 0x45;
    for (const int dots : {9, 8}) {
        SCOPED_TRACE(dots);
        // The bit is set and not cleared again, so the nine-dot pass has to come first.
        if (dots == 8) m.vga.sequencer.regs[1] |= EightDotBit;
        m.vga.attribute.pixel_panning = 3;  // panned sideways
        // The offset register counts in steps of two cells, so 50 gives 100 cells a row, 20 more
        // than are shown. A renderer that took the rows to be 80 apart would go wrong from the
        // second row on.
        m.vga.crtc.regs[0x13] = 50;         // rows 100 cells apart
        m.Pan(3, 7);
        const int width = PictureWidthOf(m.vga);
        std::vector<uint8_t> indices(static_cast<std::size_t>(width) * PictureHeight);
        RenderIndexed(m.Cells(), m.vga, 5, indices.data());
        std::vector<uint8_t> picture(PictureBytes);
        RenderPicture(m.Cells(), m.vga, 5, picture.data());
        uint8_t colours[16][3];
        TextColours(m.vga, colours);
        std::size_t differing = 0;
        // Both buffers have their lines packed without gaps at either width, 720 or 640, so one
        // index serves for both. Counting the differences gives a single failure rather than one
        // for each dot.
        for (std::size_t i = 0; i < indices.size(); ++i)
            differing += std::memcmp(colours[indices[i]], picture.data() + i * 3, 3) != 0;
        EXPECT_EQ(differing, 0u);
    }
}

TEST(TerminalGraphics, SixelFrameIsSentWhenItChangesAndTakesTheNearestDot)
{
    Machine m;
    SixelPicture sixel;
    std::string out;
    // At exactly half size the nearest dot is simply the one at twice the position, which lets the
    // expected picture below be built by plain sampling, with no mixed colours.
    const PictureBox box{80, 25, 360, 200};  // half the picture: every other dot
    sixel.Render(m.Cells(), m.vga, 0, box, false, out);
    ASSERT_EQ(out.rfind("\x1b[H\x1bP0;1;0q\"1;1;360;200", 0), 0u);
    std::vector<uint8_t> picture(PicturePixels);
    RenderIndexed(m.Cells(), m.vga, 0, picture.data());
    std::vector<uint8_t> half;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 360; ++x) half.push_back(picture[static_cast<std::size_t>(y * 2 * 720 + x * 2)]);
    uint8_t colours[16][3];
    TextColours(m.vga, colours);
    // The terminal's cursor hidden again after the image, which some terminals show once more.
    EXPECT_EQ(out.substr(3), EncodeSixel(half.data(), 360, 200, colours) + "\x1b[?25l");
    // The VGA's colours are thirds: 0, 33, 67 and 100 per cent.
    EXPECT_NE(out.find("#6;2;67;33;0#7;2;67;67;67#8;2;33;33;33"), std::string::npos);

    out.clear();
    sixel.Render(m.Cells(), m.vga, 1, box, false, out);
    EXPECT_EQ(out, "");
    // Sixel has no stored image to move, so a pan by a single scan line sends the whole frame
    // again, where kitty would send one placement.
    m.Pan(0, 1);
    sixel.Render(m.Cells(), m.vga, 1, box, false, out);
    EXPECT_EQ(out.rfind("\x1b[H\x1bP", 0), 0u);
}

}  // namespace
