// Where the running program's own file is, as DOS gave a program its path in the environment block.
#pragma once

#include <string>

// The full path of the running program's file; empty when the system does not say.
std::string OwnProgramPath();
