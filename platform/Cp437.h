// Code page 437: the glyph of every byte as Unicode, and Unicode text back to CP437 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The glyph of a byte, the control range as the VGA shows it (01h as U+263A, 7Fh as U+2302); 00h is U+0020.
char32_t Cp437ToUnicode(uint8_t code);
std::string Cp437ToUtf8(std::string_view bytes);
// -1 when CP437 has no such glyph.
int UnicodeToCp437(char32_t c);
// Names and typed text: each UTF-8 character becomes its CP437 byte, or '?' when CP437 lacks it; a byte
// that is not valid UTF-8 stays as it is (names unpacked from old archives are often CP437 already).
std::string Utf8ToCp437(std::string_view text, char missing = '?');
void AppendUtf8(std::string& out, char32_t c);
// The one UTF-8 decoder, for text and for keys that arrive a few bytes at a time. At the start of
// bytes[0 .. count): Complete, a character of `length` bytes; Incomplete, the bytes so far begin one
// and more must come; Invalid, no character starts there (overlong forms and surrogates included).
enum class Utf8Status { Complete, Incomplete, Invalid };
struct Utf8Char {
    Utf8Status status;
    std::size_t length;  // Complete only
    char32_t character;  // Complete only
};
Utf8Char DecodeUtf8(const uint8_t* bytes, std::size_t count);
// One UTF-8 character at text[i] into out: its length in bytes, or 0 when there is no whole one there.
std::size_t DecodeUtf8(std::string_view text, std::size_t i, char32_t& out);
