#include "platform/CommandLine.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>

namespace {

void AppendHex(std::string& out, uint8_t byte)
{
    static const char digits[] = "0123456789abcdef";
    out += "\\x";
    out += digits[byte >> 4];
    out += digits[byte & 15];
}

// The length of the well-formed UTF-8 sequence at text[at] (0 when there is none) and its code point.
std::size_t Utf8Sequence(std::string_view text, std::size_t at, char32_t& code)
{
    const auto lead = static_cast<uint8_t>(text[at]);
    std::size_t length = 0;
    char32_t least = 0;
    if (lead < 0x80) {
        code = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<uint8_t>(text[at + i]);
        if ((next & 0xC0) != 0x80) return 0;
        code = (code << 6) | (next & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

std::string EscapeControls(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        char32_t code = 0;
        const std::size_t length = Utf8Sequence(text, at, code);
        if (length == 0) {
            AppendHex(out, static_cast<uint8_t>(text[at]));
            ++at;
            continue;
        }
        if (code < 0x20 || (code >= 0x7F && code < 0xA0)) {
            for (std::size_t i = 0; i < length; ++i) AppendHex(out, static_cast<uint8_t>(text[at + i]));
        } else if (code == '\\') {
            out += "\\\\";
        } else {
            out.append(text.substr(at, length));
        }
        at += length;
    }
    return out;
}

std::string ProgramName() { return EscapeControls(program_invocation_short_name); }

bool StandardOutputWritten()
{
    errno = 0;
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return true;
    const int error = errno;
    std::fprintf(stderr, "%s: standard output: %s\n", ProgramName().c_str(),
                 error != 0 ? std::strerror(error) : "write error");
    return false;
}

bool EnterDirectory(const std::string& name, std::string& reason)
{
    if (chdir(name.c_str()) == 0) return true;
    reason = std::strerror(errno);
    return false;
}
