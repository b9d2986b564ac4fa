// The extension's manifest.json is the one document read leniently; it comes from the extension
// directory and, during an update, from the release archive.
#include <cstdint>
#include <string_view>

#include "manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  morvane::Manifest manifest;
  (void)morvane::decodeManifest(std::string_view(reinterpret_cast<const char*>(data), size),
                                manifest);
  return 0;
}
