// Whether the terminal description of TERM announces direct colour (the RGB or Tc capability).
// Only colours are taken from terminfo; keys never are.
#pragma once

bool TerminfoAnnouncesRgb(const char* term);
