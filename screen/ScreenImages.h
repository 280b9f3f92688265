// The stored full-screen pictures of Kelvane. Their sources are the text files in screen/art, which the
// build compiles into these bytes; `showscreen` prints any of them for review.
#pragma once

#include "screen/Screen.h"

extern const ScreenImage BrowserScreen;     // 24 rows: the main screen behind the file list and the fields
extern const ScreenImage HelpScreen;        // 24 rows: the command list
extern const ScreenImage TypeSelectScreen;  // 24 rows: the picture beside the file-type list
extern const ScreenImage TitleScreen;       // 24 rows: shown once at start-up
extern const ScreenImage ExitScreen;        // 22 rows: left on the display when the program ends

// The five pictures by name, for the review tools: the full name ("BrowserScreen") and the short one
// ("browser").
struct NamedScreenImage {
    const char* name;
    const char* short_name;
    const ScreenImage* image;
};
extern const NamedScreenImage ScreenImageList[5];
// nullptr when no picture has that name.
const NamedScreenImage* FindScreenImage(const char* name);
