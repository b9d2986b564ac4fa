#pragma once

#include <string>
#include <string_view>

namespace morvane {

// The ID a Chromium-family browser gives an unpacked extension: SHA-256 of the decoded manifest
// key, or of the directory path bytes when there is no key; the first 16 bytes as 32 letters
// a-p. An undecodable key gives the empty text.
std::string extensionID(std::string_view path, std::string_view key);

}  // namespace morvane
