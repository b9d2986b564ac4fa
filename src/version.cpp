#include "version.h"

#include <re2/re2.h>

#include <charconv>
#include <cstdint>
#include <vector>

namespace morvane {

namespace {

const RE2& versionPattern() {
  // "$" in RE2 matches only at the very end, so "1.2\n" does not match.
  static const RE2 pattern(R"(^[0-9]{1,5}(\.[0-9]{1,5}){0,3}$)");
  return pattern;
}
// Compiled when the program starts, not on first use inside a request.
[[maybe_unused]] const RE2& compiledAtStart = versionPattern();

std::vector<uint32_t> components(std::string_view text) {
  std::vector<uint32_t> values;
  size_t start = 0;
  for (;;) {
    size_t dot = text.find('.', start);
    std::string_view part = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    uint32_t value = 0;
    std::from_chars(part.data(), part.data() + part.size(), value);
    values.push_back(value);
    if (dot == std::string_view::npos) return values;
    start = dot + 1;
  }
}

}  // namespace

bool validVersion(std::string_view text) {
  if (!RE2::FullMatch(text, versionPattern())) return false;
  for (uint32_t value : components(text))
    if (value > 65535) return false;
  return true;
}

int compareVersions(std::string_view a, std::string_view b) {
  const std::vector<uint32_t> left = components(a), right = components(b);
  for (size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
    uint32_t x = i < left.size() ? left[i] : 0;
    uint32_t y = i < right.size() ? right[i] : 0;
    if (x != y) return x > y ? 1 : -1;
  }
  return 0;
}

}  // namespace morvane
