#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config.h"
#include "error.h"

// The native messaging host manifest through which Chrome and Edge find and admit the helper.
namespace morvane {

inline constexpr std::string_view hostName = "com.morvane.updater";
inline constexpr std::string_view hostManifestFile = "com.morvane.updater.json";

// The manifest bytes (indented, no trailing newline). Sorts `extensionIDs` in place so the
// origins come out in byte order and equal configurations give equal files.
std::string nativeManifest(const std::string& hostPath, std::vector<std::string>& extensionIDs);

// For each supported browser with at least one recorded ID, writes
// "<appSupportDir>/<data dir>/NativeMessagingHosts/com.morvane.updater.json" (0600, directories
// 0700). A browser without recorded IDs keeps whatever file an earlier installation left.
Status writeHostManifests(const std::string& appSupportDir, const std::string& hostPath,
                          const Targets& targets);

}  // namespace morvane
