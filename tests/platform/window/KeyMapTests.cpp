/*
 * Plays scripted SDL presses and typed text into a KeyInput and compares the BiosKey pairs that
 * come out, each a character followed by a scan code. A table of named cases covers text, Ctrl,
 * Alt, function and cursor keys, and a second test covers the Enter presses that toggle full
 * screen. Each case goes through Feed, which starts with a fresh KeyInput, so no case depends on
 * the one before it. Where a batch ends matters: text right after a press belongs to that press,
 * while text after a flush stands for itself.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/window/KeyMap.h"

namespace {

// One SDL keyboard event: a press (key and modifiers) or the text it typed; or the end of the events
// that came together.
struct Event {
    // Zero in text and end-of-batch events, where Feed doesn't read it.
    SDL_Keycode key;
    uint16_t modifiers;
    // UTF-8, as SDL delivers it. The cases point it at string literals, so the event owns nothing.
    const char* text;  // non-null: a text event
    // The default lets Down and Text leave it out of their initializers.
    bool end_of_batch = false;
};
Event Down(SDL_Keycode key, uint16_t modifiers = KMOD_NONE) { return {key, modifiers, nullptr}; }
Event Text(const char* utf8) { return {0, 0, utf8}; }
Event EndOfBatch() { return {0, 0, nullptr, true}; }

struct Case {
    const char* name;
    std::vector<Event> events;
    std::vector<BiosKey> keys;
};

// Returns the keys in the order KeyInput appended them. The counter is only ever incremented, so a
// caller that reuses it has to zero it first.
std::vector<BiosKey> Feed(const std::vector<Event>& events, int* full_screen_toggles = nullptr)
{
    KeyInput input;
    std::vector<BiosKey> keys;
    for (const Event& e : events) {
        // Tested first because an end-of-batch event also has null text, and would otherwise be
        // played as a press of key 0.
        if (e.end_of_batch) {
            input.Flush(keys);
        } else if (e.text != nullptr) {
            input.Text(e.text, keys);
        } else if (input.KeyDown(e.key, e.modifiers, keys) && full_screen_toggles != nullptr) {
            // KeyDown stands to the left of the null check, so the press is played even when the
            // caller wants no count. With the operands swapped, the cases that pass no counter
            // would lose their presses.
            ++*full_screen_toggles;
        }
    }
    // Closes the last batch, so a case needs no EndOfBatch of its own at the end and a key still
    // held back for its text would show up in the result.
    input.Flush(keys);
    return keys;
}

TEST(KeyMap, SdlEventsGiveThePcKeyboardsPairs)
{
    // Text decides between Alt and Alt Gr: Alt+a with "a" stays an Alt key, {0x00, 0x1E}, but
    // right Alt+q with "@" gives {0x40, 0x03}, where 0x03 is the US 2 key that types @, not q.
    // Characters no US key types get scan code 0, as e acute does with 0x82. Function keys run in
    // tens: F1 is 0x3B and F10 0x44, Shift+F1 is 0x54 and Ctrl+F1 0x5E.
    const Case cases[] = {
        // Characters come from the text, the scan code from the US key that types them.
        {"a", {Down(SDLK_a), Text("a")}, {{0x61, 0x1E}}},
        {"Shift+a", {Down(SDLK_a, KMOD_LSHIFT), Text("A")}, {{0x41, 0x1E}}},
        {"Space", {Down(SDLK_SPACE), Text(" ")}, {{0x20, 0x39}}},
        {"a held down: one key a repeat",
         {Down(SDLK_a), Text("a"), Down(SDLK_a), Text("a")},
         {{0x61, 0x1E}, {0x61, 0x1E}}},
        {"e acute in the user's layout", {Down(SDLK_e), Text("\xC3\xA9")}, {{0x82, 0x00}}},
        {"one half", {Text("\xC2\xBD")}, {{0xAB, 0x00}}},
        {"a smiley is not Ctrl+A", {Text("\xE2\x98\xBA")}, {{0x01, 0x00}}},
        {"euro sign: not in CP437, dropped", {Text("\xE2\x82\xAC")}, {}},
        {"keypad digit with Num Lock", {Down(SDLK_KP_8, KMOD_NUM), Text("8")}, {{0x38, 0x09}}},

        {"Ctrl+a", {Down(SDLK_a, KMOD_LCTRL)}, {{0x01, 0x1E}}},
        {"Ctrl+z with stray text", {Down(SDLK_z, KMOD_RCTRL), Text("z")}, {{0x1A, 0x2C}}},
        {"Ctrl+[ is Esc's character on its own key", {Down(SDLK_LEFTBRACKET, KMOD_LCTRL)}, {{0x1B, 0x1A}}},
        {"Ctrl+backslash", {Down(SDLK_BACKSLASH, KMOD_LCTRL)}, {{0x1C, 0x2B}}},
        {"Ctrl+]", {Down(SDLK_RIGHTBRACKET, KMOD_LCTRL)}, {{0x1D, 0x1B}}},
        {"Ctrl+2", {Down(SDLK_2, KMOD_LCTRL)}, {{0x00, 0x03}}},
        {"Ctrl+6", {Down(SDLK_6, KMOD_LCTRL)}, {{0x1E, 0x07}}},
        {"Ctrl+-", {Down(SDLK_MINUS, KMOD_LCTRL)}, {{0x1F, 0x0C}}},
        {"Ctrl+1: nothing", {Down(SDLK_1, KMOD_LCTRL)}, {}},
        {"Ctrl+Space", {Down(SDLK_SPACE, KMOD_LCTRL)}, {{0x20, 0x39}}},

        {"Alt+a", {Down(SDLK_a, KMOD_LALT), Text("a")}, {{0x00, 0x1E}}},
        {"Alt+a without text", {Down(SDLK_a, KMOD_LALT)}, {{0x00, 0x1E}}},
        {"Alt+Shift+x", {Down(SDLK_x, KMOD_LALT | KMOD_LSHIFT), Text("X")}, {{0x00, 0x2D}}},
        {"Alt+Shift+1", {Down(SDLK_1, KMOD_LALT | KMOD_LSHIFT), Text("!")}, {{0x00, 0x78}}},
        {"Alt+0", {Down(SDLK_0, KMOD_RALT), Text("0")}, {{0x00, 0x81}}},
        {"Alt+-", {Down(SDLK_MINUS, KMOD_LALT)}, {{0x00, 0x82}}},
        {"Alt+=", {Down(SDLK_EQUALS, KMOD_LALT)}, {{0x00, 0x83}}},
        {"Alt+;", {Down(SDLK_SEMICOLON, KMOD_LALT)}, {{0x00, 0x27}}},
        {"Ctrl+Alt+a is Alt+a", {Down(SDLK_a, KMOD_LALT | KMOD_LCTRL)}, {{0x00, 0x1E}}},
        {"Alt Gr+q typing @", {Down(SDLK_q, KMOD_RALT), Text("@")}, {{0x40, 0x03}}},
        {"Alt+a, then b", {Down(SDLK_a, KMOD_LALT), Down(SDLK_b), Text("b")}, {{0x00, 0x1E}, {0x62, 0x30}}},
        {"Alt+a, its text in the next batch",
         {Down(SDLK_a, KMOD_LALT), EndOfBatch(), Text("a")},
         {{0x00, 0x1E}, {0x61, 0x1E}}},
        // A key the layout gives no scan code comes as text alone; the key before it does not swallow it.
        {"F1, then text without a press",
         {Down(SDLK_F1), EndOfBatch(), Text("\xC3\xA9")},
         {{0x00, 0x3B}, {0x82, 0x00}}},

        {"Enter", {Down(SDLK_RETURN)}, {{0x0D, 0x1C}}},
        {"keypad Enter", {Down(SDLK_KP_ENTER)}, {{0x0D, 0x1C}}},
        {"Ctrl+Enter", {Down(SDLK_RETURN, KMOD_LCTRL)}, {{0x0A, 0x1C}}},
        {"Esc", {Down(SDLK_ESCAPE)}, {{0x1B, 0x01}}},
        {"Alt+Esc", {Down(SDLK_ESCAPE, KMOD_LALT)}, {{0x00, 0x01}}},
        {"Backspace", {Down(SDLK_BACKSPACE)}, {{0x08, 0x0E}}},
        {"Ctrl+Backspace", {Down(SDLK_BACKSPACE, KMOD_LCTRL)}, {{0x7F, 0x0E}}},
        {"Alt+Backspace", {Down(SDLK_BACKSPACE, KMOD_LALT)}, {{0x00, 0x0E}}},
        {"Tab with its text", {Down(SDLK_TAB), Text("\t")}, {{0x09, 0x0F}}},
        {"Shift+Tab", {Down(SDLK_TAB, KMOD_LSHIFT)}, {{0x00, 0x0F}}},
        {"Ctrl+Tab", {Down(SDLK_TAB, KMOD_LCTRL)}, {{0x00, 0x94}}},
        {"Alt+Tab", {Down(SDLK_TAB, KMOD_LALT)}, {{0x00, 0xA5}}},

        {"F1", {Down(SDLK_F1)}, {{0x00, 0x3B}}},
        {"F10", {Down(SDLK_F10)}, {{0x00, 0x44}}},
        {"Shift+F1", {Down(SDLK_F1, KMOD_LSHIFT)}, {{0x00, 0x54}}},
        {"Ctrl+F1", {Down(SDLK_F1, KMOD_LCTRL)}, {{0x00, 0x5E}}},
        {"Alt+F10", {Down(SDLK_F10, KMOD_LALT)}, {{0x00, 0x71}}},
        {"F11: not on the PC's keyboard", {Down(SDLK_F11)}, {}},

        {"Up", {Down(SDLK_UP)}, {{0x00, 0x48}}},
        {"Down", {Down(SDLK_DOWN)}, {{0x00, 0x50}}},
        {"PgUp", {Down(SDLK_PAGEUP)}, {{0x00, 0x49}}},
        {"PgDn", {Down(SDLK_PAGEDOWN)}, {{0x00, 0x51}}},
        {"Home", {Down(SDLK_HOME)}, {{0x00, 0x47}}},
        {"End", {Down(SDLK_END)}, {{0x00, 0x4F}}},
        {"Ins", {Down(SDLK_INSERT)}, {{0x00, 0x52}}},
        {"Del", {Down(SDLK_DELETE)}, {{0x00, 0x53}}},
        {"Left", {Down(SDLK_LEFT)}, {{0x00, 0x4B}}},
        {"Right", {Down(SDLK_RIGHT)}, {{0x00, 0x4D}}},
        {"Shift+End", {Down(SDLK_END, KMOD_LSHIFT)}, {{0x00, 0x4F}}},
        {"Ctrl+Home", {Down(SDLK_HOME, KMOD_LCTRL)}, {{0x00, 0x77}}},
        {"Alt+PgDn", {Down(SDLK_PAGEDOWN, KMOD_LALT)}, {{0x00, 0xA1}}},
        {"keypad 8 without Num Lock is Up", {Down(SDLK_KP_8)}, {{0x00, 0x48}}},
        {"keypad 3 without Num Lock is PgDn", {Down(SDLK_KP_3)}, {{0x00, 0x51}}},
    };
    for (const Case& c : cases) {
        // EXPECT_EQ doesn't stop the loop, so several cases can fail in one run; the trace puts
        // the case's name on each failure.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Feed(c.events), c.keys);
    }
}

// Covers both Enter keys and both Alt keys. The "\r" that follows the first press must vanish with
// it, or the program would see an Enter the user meant for the window.
TEST(KeyMap, AltEnterTogglesFullScreenAndIsNeverReported)
{
    int toggles = 0;
    EXPECT_EQ(Feed({Down(SDLK_RETURN, KMOD_LALT), Text("\r"), Down(SDLK_KP_ENTER, KMOD_RALT)}, &toggles),
              std::vector<BiosKey>{});
    EXPECT_EQ(toggles, 2);
    toggles = 0;
    // Plain Enter is the counterpart: reported as a key, with no toggle. The parentheses around
    // the vector keep the macro from splitting its arguments at the comma inside the braces.
    EXPECT_EQ(Feed({Down(SDLK_RETURN)}, &toggles), (std::vector<BiosKey>{{0x0D, 0x1C}}));
    EXPECT_EQ(toggles, 0);
}

}  // namespace
