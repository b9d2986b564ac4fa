#pragma once

#include <string_view>

namespace morvane {

// One to four dot-separated components of one to five ASCII digits, each at most 65535.
bool validVersion(std::string_view text);

// 1 when a is newer, -1 when b is newer, 0 when equal; missing components count as 0.
// Both must be valid version texts.
int compareVersions(std::string_view a, std::string_view b);

}  // namespace morvane
