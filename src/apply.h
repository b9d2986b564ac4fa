#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "release.h"

namespace morvane {

// Moves a path to a free name; refuses an existing directory as destination ("file exists").
using RenameOperation = std::function<Status(const std::string& from, const std::string& to)>;
Status systemRename(const std::string& from, const std::string& to);

struct ApplyOutcome {
  std::string backupPath;  // set on success, and with "restore_required"
  Status status;
};

// Verifies the archive against the release, stages its 13 members beside the extension directory,
// checks the staged copy keeps identity and permissions, and swaps the directories keeping a
// backup. A refused release changes nothing and leaves no staging directory.
ApplyOutcome applyArchive(const std::string& extensionDir, std::string_view archive,
                          const RenameOperation& rename, const Release& release);

// The only permissions an update may ask for; "nativeMessaging" must stay.
inline constexpr std::array<std::string_view, 4> allowedPermissions{"cookies", "storage",
                                                                    "scripting", "nativeMessaging"};
inline constexpr size_t maxOptionalHosts = 64;

// Whether the staged optional host patterns are at most 64 distinct well-formed
// "https://*.<host>/*" patterns that keep every live one: an update may add optional hosts, never
// drop one.
bool optionalHostsCompatible(const std::vector<std::string>& live,
                             const std::vector<std::string>& staged);

}  // namespace morvane
