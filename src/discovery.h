#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>

#include "config.h"
#include "error.h"

// Which extension directories the installer works on: the one the user names, or every valid
// unpacked copy in the supported browsers' profiles.
namespace morvane {

struct BrowserDir {
  std::string_view key;      // "chrome", "edge"
  std::string_view dataDir;  // below the Application Support directory
};

// The supported browsers: the accepted --browser values and the browsers that get host manifests.
inline constexpr std::array<BrowserDir, 2> browserDirs{{
    {"chrome", "Google/Chrome"},
    {"edge", "Microsoft Edge"},
}};

bool isBrowserKey(std::string_view key);

// Extension directory -> copy; each key equals its Target's Path.
using Candidates = std::map<std::string, Target>;

// With an extension path: that one directory made absolute against the working directory and
// cleaned lexically, recorded for `browser`, not validated. Without: every entry of
// "<data dir>/<profile>/UnpackedExtensions" of both browsers (hidden profiles included, hidden
// entries skipped) that readManifest accepts, recorded for the browser that holds it. Only the
// explicit case can fail, when the working directory is unknown.
Result<Candidates> findCandidates(const std::string& appSupportDir,
                                  const std::string& extensionPath, const std::string& browser);

}  // namespace morvane
