// Kelvane's command line: an optional start directory, the usage text and the version. It is taken
// before anything else, so a wrong argument ends the program before the screen is touched.
#pragma once

// Enters the directory given, or prints the usage or the version. -1: go on and start the program (in the
// directory given, when one was); otherwise the exit code to end with, the text already written.
int TakeArguments(int argc, char** argv);
