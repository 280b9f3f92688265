#include "platform/Video.h"

#include <algorithm>
#include <cstring>

#include "platform/Clock.h"
#include "platform/CodePages.h"
#include "platform/VgaReader.h"

uint8_t TextMemory[TextMemorySize];
VgaState Vga;

namespace {

// Mode 3's attribute controller palette: colour 6 shows DAC entry 20 (brown), colours 8-15 entries 56-63.
constexpr uint8_t DefaultAttributePalette[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                                 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

// Port roles:
//   3C7h write: DAC read index       3C8h write: DAC write index     3C9h: DAC data, red/green/blue in turn
//   3D4h: CRTC index                 3D5h: CRTC data                 3DAh read: input status 1
//   3C0h: attribute index/data      3C1h read: attribute data        3C2h write / 3CCh read: misc output
//   3C4h: sequencer index           3C5h: sequencer data
constexpr uint16_t AttributePort = 0x3C0, AttributeReadPort = 0x3C1, MiscWritePort = 0x3C2, MiscReadPort = 0x3CC;
constexpr uint16_t SequencerIndexPort = 0x3C4, SequencerDataPort = 0x3C5;
constexpr uint16_t DacReadIndexPort = 0x3C7, DacWriteIndexPort = 0x3C8, DacDataPort = 0x3C9;
constexpr uint16_t CrtcIndexPort = 0x3D4, CrtcDataPort = 0x3D5, InputStatusPort = 0x3DA;

void WriteAttributeRegister(uint8_t value)
{
    AttributeController& ac = Vga.attribute;
    const uint8_t reg = ac.index & 0x1F;
    if (reg < 16) {
        Vga.attribute_palette[reg] = value & 0x3F;
    } else if (reg == 0x10) {
        ac.mode_control = value;
    } else if (reg == 0x13) {
        ac.pixel_panning = value & 0x0F;
    } else {
        return;
    }
    ++Vga.generation;
}

uint8_t ReadAttributeRegister()
{
    const uint8_t reg = Vga.attribute.index & 0x1F;
    if (reg < 16) return Vga.attribute_palette[reg];
    if (reg == 0x13) return Vga.attribute.pixel_panning;
    return reg == 0x10 ? Vga.attribute.mode_control : 0x00;
}

}  // namespace

void ResetVga()
{
    Vga = VgaState{};
    // The BIOS loads the 64 EGA colours into the first 64 entries: bits 0-2 are blue, green, red at
    // two thirds, bits 3-5 the same colours at one third.
    for (int i = 0; i < 64; ++i) {
        Vga.dac.rgb[i][0] = static_cast<uint8_t>(((i >> 2) & 1) * 42 + ((i >> 5) & 1) * 21);
        Vga.dac.rgb[i][1] = static_cast<uint8_t>(((i >> 1) & 1) * 42 + ((i >> 4) & 1) * 21);
        Vga.dac.rgb[i][2] = static_cast<uint8_t>((i & 1) * 42 + ((i >> 3) & 1) * 21);
    }
    std::memcpy(Vga.attribute_palette, DefaultAttributePalette, sizeof DefaultAttributePalette);
    Vga.crtc.regs[0x0A] = 0x06;
    Vga.crtc.regs[0x0B] = 0x07;
    Vga.crtc.regs[0x13] = ScreenColumns / 2;
    for (std::size_t i = 0; i < TextMemorySize; i += 2) {
        TextMemory[i] = ' ';
        TextMemory[i + 1] = 0x07;
    }
    ++Vga.generation;
}

void PortOut(uint16_t port, uint8_t value)
{
    Dac& dac = Vga.dac;
    switch (port) {
    case DacReadIndexPort:
        dac.read_index = value;
        dac.component = 0;
        dac.reading = true;
        break;
    case DacWriteIndexPort:
        dac.write_index = value;
        dac.component = 0;
        dac.reading = false;
        break;
    case DacDataPort:
        dac.rgb[dac.write_index][dac.component] = value & 0x3F;
        if (++dac.component == 3) {
            dac.component = 0;
            ++dac.write_index;
        }
        ++Vga.generation;
        break;
    case AttributePort:
        if (Vga.attribute.data_next)
            WriteAttributeRegister(value);
        else
            Vga.attribute.index = value & 0x3F;
        Vga.attribute.data_next = !Vga.attribute.data_next;
        break;
    case MiscWritePort:
        Vga.misc_output = value;
        ++Vga.generation;
        break;
    case SequencerIndexPort: Vga.sequencer.index = value; break;
    case SequencerDataPort:
        if (Vga.sequencer.index < sizeof Vga.sequencer.regs) {
            Vga.sequencer.regs[Vga.sequencer.index] = value;
            ++Vga.generation;
        }
        break;
    case CrtcIndexPort: Vga.crtc.index = value; break;
    case CrtcDataPort:
        if (Vga.crtc.index < sizeof Vga.crtc.regs) {
            Vga.crtc.regs[Vga.crtc.index] = value;
            ++Vga.generation;
        }
        break;
    default: break;
    }
}

void PortOutWord(uint16_t port, uint16_t value)
{
    PortOut(port, static_cast<uint8_t>(value & 0xFF));
    PortOut(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
}

uint8_t PortIn(uint16_t port)
{
    Dac& dac = Vga.dac;
    switch (port) {
    case DacReadIndexPort: return dac.reading ? 0x00 : 0x03;
    case DacWriteIndexPort: return dac.write_index;
    case DacDataPort: {
        uint8_t value = dac.rgb[dac.read_index][dac.component];
        if (++dac.component == 3) {
            dac.component = 0;
            ++dac.read_index;
        }
        return value;
    }
    case AttributePort: return Vga.attribute.index;
    case AttributeReadPort: return ReadAttributeRegister();
    case MiscReadPort: return Vga.misc_output;
    case SequencerIndexPort: return Vga.sequencer.index;
    case SequencerDataPort:
        return Vga.sequencer.index < sizeof Vga.sequencer.regs ? Vga.sequencer.regs[Vga.sequencer.index] : 0xFF;
    case CrtcIndexPort: return Vga.crtc.index;
    case CrtcDataPort: return Vga.crtc.index < sizeof Vga.crtc.regs ? Vga.crtc.regs[Vga.crtc.index] : 0xFF;
    case InputStatusPort: Vga.attribute.data_next = false; return InVerticalRetrace() ? 0x08 : 0x00;
    default: return 0xFF;
    }
}

void SetBlinking(bool on)
{
    PortIn(InputStatusPort);              // the flip-flop to index
    PortOut(AttributePort, 0x20 | 0x10);  // mode control, the palette left to the display
    const uint8_t mode = PortIn(AttributeReadPort);
    PortOut(AttributePort, static_cast<uint8_t>(on ? mode | BlinkEnableBit : mode & ~BlinkEnableBit));
}

void SetCharacterDots(int dots)
{
    const bool eight = dots == 8;
    PortOut(SequencerIndexPort, 0x00);
    PortOut(SequencerDataPort, 0x01);  // synchronous reset while the clock changes
    PortOut(SequencerIndexPort, 0x01);
    const uint8_t clocking = PortIn(SequencerDataPort);
    PortOut(SequencerDataPort, static_cast<uint8_t>(eight ? clocking | EightDotBit : clocking & ~EightDotBit));
    const uint8_t misc = PortIn(MiscReadPort);
    PortOut(MiscWritePort, static_cast<uint8_t>((misc & ~DotClockBits) | (eight ? DotClock25MHz : DotClock28MHz)));
    PortOut(SequencerIndexPort, 0x00);
    PortOut(SequencerDataPort, 0x03);
}

void SetCharacterHeight(int lines, int displayed_lines)
{
    lines = std::clamp(lines, 1, 32);
    const int end = std::clamp(displayed_lines, 1, 1024) - 1;
    auto write = [](uint8_t index, uint8_t value) {
        PortOutWord(CrtcIndexPort, static_cast<uint16_t>(index | value << 8));
    };
    PortOut(CrtcIndexPort, 0x09);
    const uint8_t max_scan = PortIn(CrtcDataPort);
    write(0x09, static_cast<uint8_t>((max_scan & 0xE0) | (lines - 1)));
    PortOut(CrtcIndexPort, 0x07);
    const uint8_t overflow = PortIn(CrtcDataPort);
    write(0x07, static_cast<uint8_t>((overflow & ~0x42) | (end >> 7 & 0x02) | (end >> 3 & 0x40)));
    write(0x12, static_cast<uint8_t>(end & 0xFF));
}

void LoadFont(const uint8_t* glyphs, int count, int height)
{
    static uint32_t loads = 0;
    count = count > 256 ? 512 : 256;
    height = std::clamp(height, 1, 32);
    FontMemory& font = Vga.font;
    std::memset(font.glyphs, 0, sizeof font.glyphs);
    for (int c = 0; c < count; ++c)
        std::memcpy(font.glyphs[c], glyphs + static_cast<std::size_t>(c) * height, static_cast<std::size_t>(height));
    font.serial = ++loads;
    font.code_page = 437;
    // Map B the first 256, map A the second when there are 512 (as INT 10h AX=1103h would set it).
    PortOut(SequencerIndexPort, 0x03);
    PortOut(SequencerDataPort, count == 512 ? 0x04 : 0x00);
    ++Vga.generation;
}

bool LoadCodePageFont(int page, int height)
{
    const uint8_t* glyphs = CodePageGlyphs(page, height);
    if (glyphs == nullptr) return false;
    LoadFont(glyphs, 256, height);
    Vga.font.code_page = page;
    return true;
}

void LoadRomFont()
{
    Vga.font = FontMemory{};
    PortOut(SequencerIndexPort, 0x03);
    PortOut(SequencerDataPort, 0x00);
    ++Vga.generation;
}

void SetTextPalette(const uint8_t rgb[16][3])
{
    for (int c = 0; c < 16; ++c) {
        PortOut(DacWriteIndexPort, Vga.attribute_palette[c]);
        for (int k = 0; k < 3; ++k) PortOut(DacDataPort, static_cast<uint8_t>(rgb[c][k] & 0x3F));
    }
}

void SetMonitorAspect(MonitorAspect aspect)
{
    Vga.monitor_aspect = aspect;
    ++Vga.generation;
}

void ClearCanvas()
{
    std::memset(TextMemory, 0, TextMemorySize);
    ++Vga.generation;
}

void ClearCanvasBytes(std::size_t bytes)
{
    std::memset(TextMemory, 0, std::min(bytes, TextMemorySize));
    ++Vga.generation;
}

void SetCanvasWidth(int columns)
{
    const int pairs = std::clamp((columns + 1) / 2, ScreenColumns / 2, MaxRowCells / 2);
    PortOutWord(CrtcIndexPort, static_cast<uint16_t>(0x13 | (pairs << 8)));
}

void ShowCanvasAt(uint16_t scan_line, uint16_t dot)
{
    // On the PC the start address is written before the retrace and the preset row scan inside it, so
    // that the two take effect in the same frame. Here both are written before the frame begins, which
    // gives the same picture, and the call returns when the frame has begun.
    // Rows past the 819th lie beyond 64K cells; their start address takes the extension register.
    // Sideways the start address moves by whole cells and the pixel panning register by the dots between.
    const int cell_dots = CharacterDots(Vga);
    const int lines = CharacterHeight(Vga);
    const uint32_t start = static_cast<uint32_t>(scan_line / lines) * static_cast<uint32_t>(RowCells(Vga)) +
                           static_cast<uint32_t>(dot / cell_dots);
    const int pan = dot % cell_dots;
    PortOutWord(CrtcIndexPort, static_cast<uint16_t>(0x1B | ((start >> 16) << 8)));
    PortOutWord(CrtcIndexPort, static_cast<uint16_t>(0x0C | (start & 0xFF00)));
    PortOutWord(CrtcIndexPort, static_cast<uint16_t>(0x0D | ((start & 0x00FF) << 8)));
    PortOutWord(CrtcIndexPort, static_cast<uint16_t>(0x08 | ((scan_line % lines) << 8)));
    PortIn(InputStatusPort);  // the attribute flip-flop to index
    PortOut(AttributePort, 0x20 | 0x13);
    PortOut(AttributePort, static_cast<uint8_t>(cell_dots == 9 ? (pan == 0 ? 8 : pan - 1) : pan));
    WaitNextFrame();
}
