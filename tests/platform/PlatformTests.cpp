/*
 * Tests the emulated PC that the program runs on: palette, text console, keyboard, frame clock,
 * display start and cursor, together with code page conversion and the run-time error exit. Calls
 * go through the ports and console functions, change the shared Vga state, and are checked there
 * or through the headless back-end. Time is virtual and moves on with delays and frame waits, so
 * expected times can be computed. The session tests get their set-up from a common fixture, while
 * the tests outside it that need the headless back-end install it themselves.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "platform/Clock.h"
#include "platform/Cp437.h"
#include "platform/KeyCodes.h"
#include "platform/Keyboard.h"
#include "platform/ProgramFile.h"
#include "platform/RunTime.h"
#include "platform/TextScreen.h"
#include "platform/VgaReader.h"
#include "platform/Video.h"
#include "platform/headless/Headless.h"
#include "screen/Screen.h"
#include "tests/ScriptedSession.h"

namespace {

class PlatformTest : public ScriptedSessionTest {};

TEST_F(PlatformTest, DefaultPaletteMapsTextColoursThroughTheAttributeController)
{
    struct Row {
        uint8_t colour;
        uint8_t rgb[3];
    };
    // DAC components have 6 bits, so 21, 42 and 63 become 85, 170 and 255. Colour 6 breaks the
    // pattern: its green is halved, which gives brown instead of dark yellow.
    const Row rows[] = {
        {0, {0, 0, 0}},       {1, {0, 0, 170}},      {6, {170, 85, 0}},     {7, {170, 170, 170}},
        {8, {85, 85, 85}},    {9, {85, 85, 255}},    {14, {255, 255, 85}},  {15, {255, 255, 255}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.colour));
        uint8_t rgb[3];
        ColourRgb(Vga, row.colour, rgb);
        EXPECT_EQ(rgb[0], row.rgb[0]);
        EXPECT_EQ(rgb[1], row.rgb[1]);
        EXPECT_EQ(rgb[2], row.rgb[2]);
    }
}

TEST_F(PlatformTest, DacPortsAutoIncrementAfterThreeComponents)
{
    // 3C8h sets the entry for writing and 3C7h the one for reading. Six values from entry 5 on
    // fill entries 5 and 6, so the last one lands in blue of entry 6.
    PortOut(0x3C8, 5);
    for (int v = 1; v <= 6; ++v) PortOut(0x3C9, static_cast<uint8_t>(v));
    PortOut(0x3C7, 5);
    uint8_t read[6];
    for (uint8_t& v : read) v = PortIn(0x3C9);
    EXPECT_EQ((std::vector<uint8_t>(read, read + 6)), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Vga.dac.rgb[6][2], 6);
}

TEST_F(PlatformTest, FadeOutBlackensTheFirst64EntriesAndFadeInRestoresThem)
{
    // Entry 100 lies outside the 64 that fade, and the mark shows that it is left alone.
    Vga.dac.rgb[100][0] = 33;
    const auto before = Vga.dac;
    const int64_t start = headless::VirtualTimeUs();
    PaletteFadeOut(10);
    EXPECT_EQ(headless::VirtualTimeUs() - start, 64 * 10000);  // 64 steps, a wait after each
    for (int i = 0; i < 64; ++i)
        for (int k = 0; k < 3; ++k) ASSERT_EQ(Vga.dac.rgb[i][k], 0);
    EXPECT_EQ(Vga.dac.rgb[100][0], 33);
    // The DAC entries are all zero by now, so the fade-in has to work from levels kept since the
    // fade-out.
    PaletteFadeIn(10);
    for (int i = 0; i < 64; ++i)
        for (int k = 0; k < 3; ++k) ASSERT_EQ(Vga.dac.rgb[i][k], before.rgb[i][k]);
}

TEST_F(PlatformTest, SetPaletteLevelScalesBySixtyThirds)
{
    // A fade without waits turns the DAC black at once. The level is then applied to the colours
    // from before the fade: full green 63 in entry 63 becomes 63 * 32 div 63 = 32.
    PaletteFadeOut(0);
    SetPaletteLevel(32);
    // Entry 7 is 42,42,42: 32 * 42 div 63 = 21.
    EXPECT_EQ(Vga.dac.rgb[7][0], 21);
    EXPECT_EQ(Vga.dac.rgb[63][1], 32);
}

TEST_F(PlatformTest, ColourOperationsFollowTheAttributeRules)
{
    CurrentAttribute = 0xFF;
    TextColor(7);
    EXPECT_EQ(CurrentAttribute, 0x77);  // blink cleared, background kept
    // The background has only three bits, so 9 is cut to 1 and blink stays off. HighVideo and
    // LowVideo then just set and clear bit 3, the intensity of the foreground.
    TextBackground(9);
    EXPECT_EQ(CurrentAttribute, 0x17);
    HighVideo();
    EXPECT_EQ(CurrentAttribute, 0x1F);
    LowVideo();
    EXPECT_EQ(CurrentAttribute, 0x17);
}

TEST_F(PlatformTest, ConsoleOutputActsOnFourCodesAndShowsTheRestAsGlyphs)
{
    CurrentAttribute = 0x1E;
    GotoXY(1, 1);
    // The literal is split because C is a hex digit and would join \x08. Backspace moves left
    // without erasing, so C replaces B. Escape and 01h are no control codes here and show as
    // glyphs, which leaves the cursor in column 4 after three cells.
    WriteText(std::string("AB\x08" "C\r\nD\x1b\x01", 9));
    EXPECT_EQ(headless::CellText(1, 1, 2), "AC");
    EXPECT_EQ(headless::CellText(1, 2, 3), "D←☺");
    EXPECT_EQ(headless::CellAttribute(1, 2), 0x1E);
    EXPECT_EQ(WhereX(), 4);
    // The bell sounds one tone and has switched it off again by the time the call returns.
    WriteChar(7);
    EXPECT_EQ(headless::ToneCount(), 1u);
    EXPECT_EQ(headless::CurrentTone(), 0u);
}

TEST_F(PlatformTest, LineFeedOnTheLastRowScrollsTheScreen)
{
    GotoXY(1, 25);
    WriteText("last");
    GotoXY(1, 1);
    WriteText("first");
    GotoXY(1, 25);
    // Filling part of row 25 does not scroll, only the line feed there does: "last" moves up to
    // row 24 and the cursor stays on 25.
    WriteText("\r\nnew");
    EXPECT_EQ(headless::CellText(1, 24, 4), "last");
    EXPECT_EQ(headless::CellText(1, 25, 3), "new");
    EXPECT_EQ(WhereY(), 25);
}

TEST_F(PlatformTest, GlyphWriteNeverActsOnControls)
{
    // Three glyphs from column 79 fill 79 and 80 and run on into column 1 of the next row.
    GotoXY(79, 3);
    WriteGlyphs(std::string("\r\n\x1b", 3));
    EXPECT_EQ(headless::CellChar(79, 3), 13);
    EXPECT_EQ(headless::CellChar(80, 3), 10);
    EXPECT_EQ(headless::CellChar(1, 4), 27);
}

TEST_F(PlatformTest, ExtendedKeysReadAsZeroThenScanCode)
{
    // On a PC keyboard Up has scan code 48h, which is also the code of H. Only the leading zero
    // tells the two apart, so a caller of ReadKey must read again after a 0.
    BiosPushKey(ExtendedKey(scan::Up));
    BiosPushKey(KeyForChar('H'));
    EXPECT_TRUE(KeyPressed());
    EXPECT_EQ(ReadKey(), 0);
    EXPECT_TRUE(KeyPressed());  // the scan code is pending
    EXPECT_EQ(ReadKey(), scan::Up);
    EXPECT_EQ(ReadCommandKey(), 'H');
    EXPECT_FALSE(KeyPressed());
}

TEST_F(PlatformTest, CommandKeyOfAnExtendedKeyIsItsScanCode)
{
    BiosPushKey(ExtendedKey(scan::F10));
    BiosPushKey(AltKey('2'));
    // ReadCommandKey swallows the zero, so F10 comes back as 44h, the same value as the letter D.
    EXPECT_EQ(ReadCommandKey(), 0x44);
    EXPECT_EQ(ReadCommandKey(), 0x79);
}

TEST_F(PlatformTest, TypeAheadHoldsFifteenKeysAndFlushDiscardsThem)
{
    // The limit is that of the BIOS buffer, a ring of 16 entries with one kept free to tell full
    // from empty. A key that finds it full is refused, and the waiting ones stay.
    for (int i = 0; i < 15; ++i) EXPECT_TRUE(BiosPushKey(KeyForChar('a')));
    EXPECT_FALSE(BiosPushKey(KeyForChar('b')));
    FlushKeyboard();
    EXPECT_FALSE(BiosKeyWaiting());
}

TEST_F(PlatformTest, WaitingOnAnEmptyScriptStopsTheProgram)
{
    headless::QueueText("x");
    EXPECT_EQ(ReadCommandKey(), 'x');
    // With nothing left in the script a wait could never end, so the headless keyboard throws
    // instead of blocking.
    EXPECT_THROW(ReadCommandKey(), headless::ScriptExhausted);
}

TEST_F(PlatformTest, KeysScheduledByTimeArriveDuringDelays)
{
    headless::KeyAtTimeUs(5000, KeyForChar('k'));
    // 4 ms end at 4000 us, before the key is due. One more reaches 5000 exactly, and a key due at
    // that very moment counts as arrived.
    Delay(4);
    EXPECT_FALSE(KeyPressed());
    Delay(1);
    EXPECT_TRUE(KeyPressed());
}

TEST_F(PlatformTest, FramesComeAtTheVgaRateAndShowCanvasAtSetsTheCrtc)
{
    std::vector<uint64_t> seen;
    headless::OnFrame([&](uint64_t frame) { seen.push_back(frame); });
    headless::KeyAtFrame(3, KeyForChar('q'));
    for (int i = 0; i < 3; ++i) ShowCanvasAt(static_cast<uint16_t>(16 * 5 + 7));
    EXPECT_EQ(seen, (std::vector<uint64_t>{1, 2, 3}));
    EXPECT_TRUE(KeyPressed());
    EXPECT_EQ(StartCell(Vga), 400);
    EXPECT_EQ(PresetRowScan(Vga), 7);
    // 70 frames take one second, near enough.
    for (int i = 0; i < 67; ++i) WaitNextFrame();
    // 3 + 67 frames at 70.086 Hz take about 998773 us.
    EXPECT_NEAR(static_cast<double>(headless::VirtualTimeUs()), 70 * 1e6 / 70.086, 1.0);
}

TEST_F(PlatformTest, OneFrameClockForTheProgramAndTheBackEnds)
{
    // The frames the program waits for are the frames a back-end counts from the same origin.
    for (int i = 0; i < 500; ++i) {
        WaitNextFrame();
        // A frame lasts about 14268.18 us, not a whole number, so rounding could let the two
        // conversions drift apart. The first microsecond of a frame must already count as that
        // frame, and the one before it as the previous frame.
        ASSERT_EQ(FrameAt(NowUs()), FrameNumber());
        ASSERT_EQ(FrameStartUs(FrameNumber()), NowUs());
        ASSERT_EQ(FrameAt(NowUs() - 1), FrameNumber() - 1);
    }
    EXPECT_EQ(FrameAt(-5), 0u);

    // Blink phases turn on the frame where VgaReader.h says they do.
    const int64_t t = FrameStartUs(17) + 3;
    // The time lies in frame 17. With false the phase turns every 16 frames, next at 32, with true
    // every 8, next at 24. A time exactly on a turn gives the following one, so 16 leads to 32.
    EXPECT_EQ(NextBlinkTurnUs(t, false), FrameStartUs(32));
    EXPECT_EQ(NextBlinkTurnUs(t, true), FrameStartUs(24));
    EXPECT_EQ(NextBlinkTurnUs(FrameStartUs(16), false), FrameStartUs(32));
}

TEST_F(PlatformTest, StartAddressReachesRowsPast64KCells)
{
    ShowCanvasAt(static_cast<uint16_t>(900 * 16 + 3));
    EXPECT_EQ(StartCell(Vga), 900u * 80u);  // more than 16 bits hold
    EXPECT_EQ(PresetRowScan(Vga), 3);
    ShowCanvasAt(0);
    EXPECT_EQ(StartCell(Vga), 0u);
}

TEST_F(PlatformTest, CursorShapesAndPosition)
{
    // Cursor types 2607h (bit 5: no cursor) and 0506h.
    HideCursor();
    TextCursor cursor = CursorOf(Vga);
    EXPECT_FALSE(cursor.shown);
    EXPECT_EQ(cursor.first_line, 6);
    EXPECT_EQ(cursor.last_line, 7);
    ShowCursor();
    cursor = CursorOf(Vga);
    EXPECT_TRUE(cursor.shown);
    EXPECT_EQ(cursor.first_line, 5);
    EXPECT_EQ(cursor.last_line, 6);
    GotoXY(40, 9);
    // GotoXY counts from 1 and cells from 0, so column 40 of row 9 is cell 679.
    EXPECT_EQ(CursorOf(Vga).cell, 8 * 80 + 39);
}

// Both key readers and the text conversions decode through this one: whole, cut short, or not UTF-8.
TEST(Cp437, Utf8DecoderTellsACharacterCutShortFromOneThatIsNotThere)
{
    struct Row {
        const char* name;
        std::string bytes;
        Utf8Status status;
        std::size_t length;
        char32_t character;
    };
    // Incomplete means that more bytes could still finish the character, Invalid that none can. E2
    // 96 alone may go on, but with A behind it the sequence is broken. C1 81 would be a two-byte
    // A, ED A0 80 the surrogate D800h, and F4 90 80 80 is 110000h, one past the last character.
    const Row rows[] = {
        {"ASCII", "A", Utf8Status::Complete, 1, U'A'},
        {"two bytes", "\xC3\xA9" "x", Utf8Status::Complete, 2, 0xE9},
        {"four bytes", "\xF0\x9F\x98\x80", Utf8Status::Complete, 4, 0x1F600},
        {"nothing yet", "", Utf8Status::Incomplete, 0, 0},
        {"lead byte only", "\xE2", Utf8Status::Incomplete, 0, 0},
        {"two of three", "\xE2\x96", Utf8Status::Incomplete, 0, 0},
        {"cut by another character", "\xE2\x96" "A", Utf8Status::Invalid, 0, 0},
        {"a lone continuation byte", "\x96", Utf8Status::Invalid, 0, 0},
        {"overlong", "\xC1\x81", Utf8Status::Invalid, 0, 0},
        {"surrogate", "\xED\xA0\x80", Utf8Status::Invalid, 0, 0},
        {"past U+10FFFF", "\xF4\x90\x80\x80", Utf8Status::Invalid, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Utf8Char got = DecodeUtf8(reinterpret_cast<const uint8_t*>(row.bytes.data()), row.bytes.size());
        EXPECT_EQ(got.status, row.status);
        // Length and character are compared for complete characters only, so the zeros in the
        // other rows are not checked.
        if (row.status != Utf8Status::Complete) continue;
        EXPECT_EQ(got.length, row.length);
        EXPECT_EQ(got.character, row.character);
    }
}

TEST(ProgramFile, TheRunningProgramsOwnFile)
{
    // The invocation name may be relative, so this holds only while the process is still in the
    // directory it was started from.
    EXPECT_EQ(OwnProgramPath(), std::filesystem::canonical(program_invocation_name).string());
}

TEST(Cp437, GlyphsAndTheWayBack)
{
    EXPECT_EQ(Cp437ToUtf8("\xDB\xB0\x01\x7F "), "█░☺⌂ ");
    // The accented letter has a code in CP437, the euro sign has none and becomes a question mark.
    EXPECT_EQ(Utf8ToCp437("é€ab"), std::string("\x82?ab"));
    EXPECT_EQ(Utf8ToCp437(std::string("\x82\xFF", 2)), std::string("\x82\xFF", 2));  // not UTF-8: kept
    // Each code tried must come back as itself, so no two of them may stand for the same
    // character.
    for (int code = 1; code < 256; ++code) {
        if (code == 0x20) continue;
        EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(static_cast<uint8_t>(code))), code) << code;
    }
}

TEST(RunTimeDeath, RunErrorPrintsTheLineAndExitsWithTheNumber)
{
    EXPECT_EXIT(
        {
            SetTerminator(nullptr);
            RunError(2);
        },
        ::testing::ExitedWithCode(2), "");
}

TEST(RunTimeDeath, RunErrorLineFormat)
{
    // Capture starts before anything is printed. With the headless back-end the end of the program
    // arrives as an exception, so the exit chain and the output can be checked in the same
    // process. The flag is static because a lambda without captures cannot reach an ordinary
    // local.
    testing::internal::CaptureStdout();
    headless::Install();
    static bool chain_ran = false;
    AddExitProc([] { chain_ran = true; });
    try {
        RunError(201);
    } catch (const headless::ProgramEnded& end) {
        EXPECT_EQ(end.exit_code, 201);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(chain_ran);
    // The address may vary, so only its shape is fixed: two groups of four upper-case hex digits.
    EXPECT_TRUE(::testing::internal::RE::FullMatch(out, "Runtime error 201 at [0-9A-F]{4}:[0-9A-F]{4}\\.\n")) << out;
}

}  // namespace

TEST(VgaPorts, AttributeControllerSequencerAndMiscOutputAsTheProgramsProgramThem)
{
    headless::Install();
    // 3C0h alternates index and data; a read of 3DAh puts it back to index whatever came before.
    PortOut(0x3C0, 0x30);
    PortIn(0x3DA);
    PortOut(0x3C0, 0x30);
    PortOut(0x3C0, 0x04);
    EXPECT_FALSE(BlinkEnabled(Vga));
    EXPECT_EQ(PortIn(0x3C1), 0x04);
    PortOut(0x3C0, 0x26);  // palette register 6 through the same port
    PortOut(0x3C0, 0x3F);
    EXPECT_EQ(Vga.attribute_palette[6], 0x3F);

    headless::Install();
    const std::string defaults = "AC10=0C SEQ01=00 MISC=67 MONITOR=4:3";
    EXPECT_EQ(headless::DumpDisplayRegisters(), defaults);
    EXPECT_NEAR(ScannedFrameRateHz(Vga), 70.086, 0.001);
    // SetBlinking has to reset the port to index first, or its own index would be stored as data
    // in register 11h.
    PortOut(0x3C0, 0x11);  // a half-written pair must not throw the next service off its step
    SetBlinking(false);
    SetCharacterDots(8);
    SetMonitorAspect(MonitorAspect::SquareDots);
    // Blinking clears bit 3 of AC10 (0C to 04), 8-dot characters set bit 0 of SEQ01, and the
    // slower dot clock clears bit 2 of MISC (67 to 63).
    EXPECT_EQ(headless::DumpDisplayRegisters(), "AC10=04 SEQ01=01 MISC=63 MONITOR=square");
    EXPECT_EQ(CharacterDots(Vga), 8);
    EXPECT_EQ(Vga.sequencer.regs[0], 0x03);               // out of the synchronous reset again
    EXPECT_NEAR(ScannedFrameRateHz(Vga), 70.086, 0.001);  // 640 dots at 25 MHz: the same frames
    // The 8-dot cell at the 9-dot clock would run the display fast: the two belong together.
    PortOut(0x3C2, Mode3MiscOutput);
    // Lines of 8/9 the length at an unchanged clock give 70.086 * 9 / 8 = 78.85 frames a second.
    EXPECT_NEAR(ScannedFrameRateHz(Vga), 78.85, 0.01);
    SetBlinking(true);
    SetCharacterDots(9);
    SetMonitorAspect(MonitorAspect::Stretched4x3);
    EXPECT_EQ(headless::DumpDisplayRegisters(), defaults);
}
