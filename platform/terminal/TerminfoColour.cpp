// Kept apart because term.h defines macros with everyday names (columns, lines, tab, ...).
#include "platform/terminal/TerminfoColour.h"

#include <unistd.h>

#include <curses.h>
#include <term.h>

bool TerminfoAnnouncesRgb(const char* term)
{
    if (term == nullptr || *term == '\0') return false;
    int error = 0;
    // With an error pointer, an unknown TERM is a result, not a message on the terminal.
    if (setupterm(term, STDOUT_FILENO, &error) != OK) return false;
    const bool rgb = tigetflag("RGB") > 0 || tigetflag("Tc") > 0;
    del_curterm(cur_term);
    return rgb;
}
