#pragma once

#include <functional>
#include <string>
#include <string_view>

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

}  // namespace morvane
