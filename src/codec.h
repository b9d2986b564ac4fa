#pragma once

#include <optional>
#include <string>
#include <string_view>

// Text encodings of bytes: the program's one Base64 decoder, and the hex forms.
namespace morvane {

// Standard Base64 with "=" padding. CR and LF are skipped anywhere; padding must be complete and
// in place; the spare low bits of the last character need not be zero. Empty text gives no bytes.
std::optional<std::string> decodeBase64(std::string_view text);
std::string encodeBase64(std::string_view bytes);

// Hex in either case, an even number of digits; nothing else.
std::optional<std::string> decodeHex(std::string_view text);
std::string encodeHexLower(std::string_view bytes);

}  // namespace morvane
