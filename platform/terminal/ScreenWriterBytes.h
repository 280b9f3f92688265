// What the screen writer's files share: the decimal numbers inside escape sequences.
#pragma once

#include <cstdio>
#include <string>

inline void AppendNumber(std::string& out, unsigned value)
{
    char digits[12];
    const int n = std::snprintf(digits, sizeof digits, "%u", value);
    out.append(digits, static_cast<std::size_t>(n));
}
