#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// UTF-8 helpers shared by the JSON reader and writer.
namespace morvane::utf8 {

inline constexpr uint32_t replacement = 0xFFFD;

// Appends the UTF-8 encoding of a code point.
void append(std::string& out, uint32_t codePoint);

// Length of the valid UTF-8 sequence at the start of text (1 to 4), or 0 when the first byte does
// not begin one (stray continuation, overlong form, surrogate, above U+10FFFF, cut off).
size_t validSequenceLength(std::string_view text);

}  // namespace morvane::utf8
