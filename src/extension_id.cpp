/*
 * Derives the unpacked-extension ID by hashing the decoded key, or else the path, and spelling the
 * first 16 digest bytes as letters.
 */
#include "extension_id.h"

#include "codec.h"
#include "crypto.h"

namespace morvane {

std::string extensionID(std::string_view path, std::string_view key) {
  std::string input(path);
  if (!key.empty()) {
    auto decoded = decodeBase64(key);
    if (!decoded) return {};
    input = std::move(*decoded);
  }
  const std::string digest = sha256(input);
  std::string id;
  id.reserve(32);
  // Each half-byte becomes 'a' plus its value, so the byte 0x3F gives "dp".
  for (size_t i = 0; i < 16; ++i) {
    const unsigned char byte = static_cast<unsigned char>(digest[i]);
    id += static_cast<char>('a' + (byte >> 4));
    id += static_cast<char>('a' + (byte & 0xF));
  }
  return id;
}

}  // namespace morvane
