// The screen the window tests show: panned, with a changed DAC entry, line graphics and bright
// backgrounds, and nothing that blinks, so a screenshot taken at any moment has one right picture.
#pragma once

#include <string>

void DrawKnownScreen();

// The same kind of screen on a canvas of `columns` cells a line, in letters `dots` wide and `height`
// scan lines high with `lines` of them shown, viewed from scan line `scan_line` and dot `dot` of its
// lines, as the viewer's glide leaves it. Named on the probe's command line as
// "COLUMNS,DOTS,HEIGHT,LINES,SCAN_LINE,DOT".
struct KnownView {
    int columns = 80, dots = 9, height = 16, lines = 400, scan_line = 0, dot = 0;
};
void DrawKnownView(const KnownView& view);
std::string NameOf(const KnownView& view);
bool ParseKnownView(const char* name, KnownView& view);
