// The screen the window tests show: panned, with a changed DAC entry, line graphics and bright
// backgrounds, and nothing that blinks, so a screenshot taken at any moment has one right picture.
#pragma once

void DrawKnownScreen();
