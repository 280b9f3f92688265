/*
 * Feeds a terminal's byte stream to the key decoder and compares the resulting character and scan
 * code pairs with those expected. Most tests are tables of cases: Decode plays the timed reads of
 * one case into a new decoder, and Show turns both key lists into text for the comparison. Time is
 * simulated through the timestamps passed in, so nothing sleeps and the timeout can be checked to
 * the millisecond. The last two tests go further, cutting one stream at every position and
 * following the decoder's deadline byte by byte.
 */
#include "platform/terminal/KeyDecoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Bytes that arrive in one read, at a moment in milliseconds.
struct Read {
    int at_ms;
    // A literal converted to a string ends at its first NUL, so a case with a zero byte would need
    // an explicit length.
    std::string bytes;
};

// Reads are fed in the order listed, without sorting, so their times must not go backwards.
struct Case {
    const char* name;
    std::vector<Read> reads;
    int expire_at_ms;  // Expire is called then (after the reads); -1: never
    // Expected keys in order of arrival; left empty where the caller does its own comparison,
    // since Decode ignores it.
    std::vector<BiosKey> keys;
};

// Comparing text rather than structures makes a failure print readable codes: Enter is "0D/1C ".
// An empty list gives an empty string, which is how a case expects no key yet.
std::string Show(const std::vector<BiosKey>& keys)
{
    std::string out;
    for (const BiosKey& k : keys) {
        char pair[16];
        std::snprintf(pair, sizeof pair, "%02X/%02X ", k.character, k.scan);
        out += pair;
    }
    return out;
}

// The decoder is new for each call, so bytes left pending by one case cannot leak into the next.
// Without the Expire call the keys come from Feed alone, which must then settle an overdue Esc
// itself when later bytes arrive.
std::vector<BiosKey> Decode(const Case& c)
{
    KeyDecoder decoder;
    std::vector<BiosKey> keys;
    for (const Read& r : c.reads)
        decoder.Feed(reinterpret_cast<const uint8_t*>(r.bytes.data()), r.bytes.size(), r.at_ms * 1000LL, keys);
    if (c.expire_at_ms >= 0) decoder.Expire(c.expire_at_ms * 1000LL, keys);
    return keys;
}

constexpr BiosKey Up{0, 0x48}, Down{0, 0x50}, Left{0, 0x4B}, Right{0, 0x4D}, Home{0, 0x47}, End{0, 0x4F},
    PgUp{0, 0x49}, PgDn{0, 0x51}, Esc{27, 0x01}, Enter{13, 0x1C}, Backspace{8, 0x0E};
// Holds for F1 to F10 only, whose scan codes are consecutive: F(1) is 3B and F(10) is 44.
constexpr BiosKey F(int n) { return {0, static_cast<uint8_t>(0x3A + n)}; }

// Every sequence of the common terminals for the keys the programs use, as the PC's BIOS reports them.
TEST(KeyDecoder, SequencesOfTheCommonTerminals)
{
    // The modifier parameter is one plus a sum of Shift 1, Alt 2 and Ctrl 4. So 5 is Ctrl, while 8
    // is all three and comes out as Alt, 97 for Home.
    const Case cases[] = {
        {"CSI arrows", {{0, "\x1b[A\x1b[B\x1b[C\x1b[D"}}, -1, {Up, Down, Right, Left}},
        {"SS3 arrows", {{0, "\x1bOA\x1bOB\x1bOC\x1bOD"}}, -1, {Up, Down, Right, Left}},
        {"Home forms", {{0, "\x1b[1~\x1b[7~\x1b[H\x1bOH"}}, -1, {Home, Home, Home, Home}},
        {"End forms", {{0, "\x1b[4~\x1b[8~\x1b[F\x1bOF"}}, -1, {End, End, End, End}},
        {"PgUp PgDn", {{0, "\x1b[5~\x1b[6~"}}, -1, {PgUp, PgDn}},
        {"F1-F4 SS3", {{0, "\x1bOP\x1bOQ\x1bOR\x1bOS"}}, -1, {F(1), F(2), F(3), F(4)}},
        {"F1-F4 rxvt", {{0, "\x1b[11~\x1b[12~\x1b[13~\x1b[14~"}}, -1, {F(1), F(2), F(3), F(4)}},
        {"F1-F5 Linux console", {{0, "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E"}}, -1, {F(1), F(2), F(3), F(4), F(5)}},
        {"F5-F10", {{0, "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~"}}, -1,
         {F(5), F(6), F(7), F(8), F(9), F(10)}},
        // xterm's modifier parameters; the BIOS gives one modifier, Alt before Ctrl before Shift.
        {"Ctrl+Up", {{0, "\x1b[1;5A"}}, -1, {{0, 0x8D}}},
        {"Alt+Down", {{0, "\x1b[1;3B"}}, -1, {{0, 0xA0}}},
        {"Shift+Up is Up", {{0, "\x1b[1;2A"}}, -1, {Up}},
        {"Ctrl+Alt+Shift+Home is Alt+Home", {{0, "\x1b[1;8H"}}, -1, {{0, 0x97}}},
        {"Shift+F1", {{0, "\x1b[1;2P"}}, -1, {{0, 0x54}}},
        {"Ctrl+F5", {{0, "\x1b[15;5~"}}, -1, {{0, 0x62}}},
        {"Alt+PgDn", {{0, "\x1b[6;3~"}}, -1, {{0, 0xA1}}},
        {"Ctrl+PgUp", {{0, "\x1b[5;5~"}}, -1, {{0, 0x84}}},
        {"Ctrl+F1 old SS3 form", {{0, "\x1bO5P"}}, -1, {{0, 0x5E}}},
        {"rxvt Ctrl+PgUp", {{0, "\x1b[5^"}}, -1, {{0, 0x84}}},
        {"rxvt Shift+F3", {{0, "\x1b[25~"}}, -1, {{0, 0x56}}},
        {"rxvt Shift+Up", {{0, "\x1b[a"}}, -1, {Up}},
        {"rxvt Ctrl+Up", {{0, "\x1bOa"}}, -1, {{0, 0x8D}}},
        {"rxvt Alt+Up", {{0, "\x1b\x1b[A"}}, -1, {{0, 0x98}}},
        {"keypad Enter", {{0, "\x1bOM"}}, -1, {Enter}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Show(Decode(c)), Show(c.keys));
    }
}

TEST(KeyDecoder, CharactersControlsAndText)
{
    // CR LF counts as two Enters, not one. Esc directly before a letter or digit is Alt, but
    // before CR it stays a key of its own. The literal is split before the 2 because a hex escape
    // would otherwise swallow that digit.
    const Case cases[] = {
        {"letters carry their scan codes", {{0, "aA;"}}, -1, {{'a', 0x1E}, {'A', 0x1E}, {';', 0x27}}},
        {"CR and LF are Enter", {{0, "\r\n"}}, -1, {Enter, Enter}},
        {"DEL and ^H are Backspace", {{0, "\x7f\x08"}}, -1, {Backspace, Backspace}},
        {"Tab", {{0, "\t"}}, -1, {{9, 0x0F}}},
        {"Ctrl+A", {{0, "\x01"}}, -1, {{1, 0x1E}}},
        {"Alt+2 and Alt+y", {{0, "\x1b" "2\x1by"}}, -1, {{0, 0x79}, {0, 0x15}}},
        {"UTF-8 to CP437", {{0, "\xc3\xa9\xe2\x96\x88\xc3\x87"}}, -1, {{0x82, 0}, {0xDB, 0}, {0x80, 0}}},
        {"a character CP437 lacks is dropped", {{0, "x\xe2\x82\xacy"}}, -1, {{'x', 0x2D}, {'y', 0x15}}},
        {"several keys in one read", {{0, "\x1b[A\x1b[Bq\r"}}, -1, {Up, Down, {'q', 0x10}, Enter}},
        {"unknown sequences vanish whole", {{0, "\x1b[200~\x1b[?1;2c\x1b[23~\x1b[I" "a"}}, -1, {{'a', 0x1E}}},
        {"Esc packed with Enter by a busy moment", {{0, "\x1b\r"}}, -1, {Esc, Enter}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Show(Decode(c)), Show(c.keys));
    }
}

TEST(KeyDecoder, SplitReadsAndTheEscTimeout)
{
    // The 39 and 40 ms cases pin the timeout's edge: it has passed at exactly 40. Gaps of 5 to 20
    // ms therefore join up, while gaps of 100 and 200 ms leave the earlier bytes on their own.
    const Case cases[] = {
        {"sequence split after Esc", {{0, "\x1b"}, {10, "[A"}}, 60, {Up}},
        {"sequence split inside its parameters", {{0, "\x1b[1;"}, {20, "5A"}}, 100, {{0, 0x8D}}},
        {"UTF-8 split", {{0, "\xc3"}, {5, "\xa9"}}, 100, {{0x82, 0}}},
        {"a long sequence split", {{0, "\x1b[" + std::string(40, '0') + "1;"}, {5, "5A"}}, 100, {{0, 0x8D}}},
        {"lone Esc waits for its timeout", {{0, "\x1b"}}, 39, {}},
        {"lone Esc after its timeout", {{0, "\x1b"}}, 40, {Esc}},
        {"Esc long before a letter stays Esc", {{0, "\x1b"}, {100, "x"}}, -1, {Esc, {'x', 0x2D}}},
        {"two lone Escs", {{0, "\x1b\x1b"}}, 50, {Esc, Esc}},
        {"Esc O alone is Alt+O", {{0, "\x1bO"}}, 50, {{0, 0x18}}},
        {"a cut-off sequence is dropped, what follows is kept", {{0, "\x1b[1;"}, {200, "x"}}, -1, {{'x', 0x2D}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Show(Decode(c)), Show(c.keys));
    }
}

// Reads may cut the stream anywhere; as long as no timeout passes, the keys are the same.
TEST(KeyDecoder, KeysDoNotDependOnWhereReadsCutTheStream)
{
    const std::string stream = "a\x1b[1;5A\x1bOP\x1b[[B\xc3\xa9\x1b[15;2~\x1b" "2\x1b\x1b[B\x1b[200~\x1bOa\r\x7f"
                               "\xe2\x96\x88\x1b[5^\x1b\r";
    const std::vector<BiosKey> whole = Decode({"whole", {{0, stream}}, 100, {}});
    // Fifteen keys, as the bracketed 200~ sequence yields none. The fixed count matters because
    // the comparisons below would also pass if the decoder lost the same keys every time.
    ASSERT_EQ(whole.size(), 15u) << Show(whole);
    std::vector<Read> bytewise;
    // All bytes carry time 0, so only the cutting varies and no timeout can come between them.
    for (char c : stream) bytewise.push_back({0, std::string(1, c)});
    EXPECT_EQ(Show(Decode({"byte by byte", bytewise, 100, {}})), Show(whole));
    // Starts at 1 and stops before the end, so both halves hold at least one byte.
    for (std::size_t cut = 1; cut < stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        const std::vector<BiosKey> split = Decode({"split", {{0, stream.substr(0, cut)}, {0, stream.substr(cut)}}, 100, {}});
        ASSERT_EQ(Show(split), Show(whole));
    }
}

TEST(KeyDecoder, DeadlineIsTheEscTimeoutAfterTheLastByte)
{
    KeyDecoder decoder;
    std::vector<BiosKey> keys;
    EXPECT_EQ(decoder.Deadline(), NoDeadline);
    decoder.Feed(reinterpret_cast<const uint8_t*>("\x1b"), 1, 1000, keys);
    EXPECT_EQ(decoder.Deadline(), 1000 + KeyDecoder::EscTimeoutUs);
    // Each byte of an unfinished sequence restarts the wait: the deadline counts from 2000, not
    // from the Esc at 1000. These times are in microseconds.
    decoder.Feed(reinterpret_cast<const uint8_t*>("["), 1, 2000, keys);
    EXPECT_EQ(decoder.Deadline(), 2000 + KeyDecoder::EscTimeoutUs);
    // The final byte completes the sequence, so the key is delivered by Feed and nothing remains
    // to wait for.
    decoder.Feed(reinterpret_cast<const uint8_t*>("B"), 1, 3000, keys);
    EXPECT_EQ(decoder.Deadline(), NoDeadline);
    EXPECT_EQ(Show(keys), Show({Down}));
}

}  // namespace
