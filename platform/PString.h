// Length-prefixed strings of a fixed capacity, as the programs' strings are: assigning or appending past
// the capacity keeps the first characters and drops the rest. Bytes, not text: code page 437 on screen.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

template <std::size_t Capacity>
struct PString {
    std::size_t length = 0;
    std::array<char, Capacity> chars{};

    PString() = default;
    PString(std::string_view text) { Assign(text); }  // NOLINT(google-explicit-constructor)

    void Assign(std::string_view text)
    {
        length = text.size() < Capacity ? text.size() : Capacity;
        for (std::size_t i = 0; i < length; ++i) chars[i] = text[i];
    }
    // False when the string is full and the byte was dropped.
    bool Append(char c)
    {
        if (length >= Capacity) return false;
        chars[length++] = c;
        return true;
    }
    void Clear() { length = 0; }
    void DropLast()
    {
        if (length > 0) --length;
    }
    bool Empty() const { return length == 0; }
    bool Full() const { return length >= Capacity; }
    std::size_t Size() const { return length; }
    static constexpr std::size_t Max() { return Capacity; }
    std::string_view View() const { return std::string_view(chars.data(), length); }
    std::string Str() const { return std::string(View()); }
    char operator[](std::size_t i) const { return chars[i]; }
};
