// SDL's keyboard events turned into the BIOS pairs a PC keyboard gives (US layout for the scan codes).
// Keys that type a character come from SDL's text input, so the user's layout decides the character;
// the other keys and the Ctrl and Alt combinations come from the key events. Alt+Enter belongs to the
// window (full screen) and never reaches the program. Owns only the state of the key being decided.
#pragma once

#include <SDL_keycode.h>

#include <string_view>
#include <vector>

#include "platform/Keyboard.h"

class KeyInput {
public:
    // A key press or a typematic repeat of it. True when it asks for full screen to be toggled.
    bool KeyDown(SDL_Keycode key, uint16_t modifiers, std::vector<BiosKey>& keys);
    // The text SDL reports for the latest press, UTF-8.
    void Text(std::string_view utf8, std::vector<BiosKey>& keys);
    // The events that came together are all read: a press still waiting for its text has none.
    void Flush(std::vector<BiosKey>& keys);

private:
    // Alt with a character key waits for the text it types: the same character means Alt was Alt,
    // another one means it was the layout's AltGr (Alt Gr+Q is "@" on a German keyboard).
    bool alt_pending_ = false;
    BiosKey alt_key_;
    char32_t alt_character_ = 0;
    bool drop_text_ = false;  // the press was reported as a key; its text, if any, is not a second one
};
