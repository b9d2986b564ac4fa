// config.json is read whole and strictly. Whatever decodes must survive writing it back: the
// installer rewrites the file from the decoded map, so a lossy round trip would change the
// registered copies.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto decoded = morvane::decodeConfig(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!decoded) return 0;
  auto again = morvane::decodeConfig(morvane::encodeConfig(*decoded));
  if (!again || again->size() != decoded->size()) std::abort();
  for (const auto& [id, target] : *decoded) {
    auto found = again->find(id);
    if (found == again->end() || found->second.Path != target.Path ||
        found->second.Browser != target.Browser)
      std::abort();
  }
  return 0;
}
