#include "discovery.h"

#include <dirent.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

#include "manifest.h"
#include "paths.h"

namespace morvane {

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// The names in a directory other than "." and "..". A directory that is missing, is not a
// directory or cannot be read lists nothing: the search passes over it in silence.
std::vector<std::string> listNames(const std::string& directory) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, DirCloser> dir(::opendir(directory.c_str()));
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir.get())) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  return names;
}

Result<std::string> absoluteClean(const std::string& path) {
  if (path.starts_with('/')) return cleanPath(path);
  std::error_code error;
  std::filesystem::path cwd = std::filesystem::current_path(error);
  if (error) return std::unexpected(systemError("getwd", ".", error.value()));
  return joinPath({cwd.native(), path});
}

// The profiles are listed level by level rather than expanded from a pattern: "*" must match
// hidden profile names, which glob(3) will not do portably, and a home directory holding "*" or
// "[" must not be read as pattern syntax.
void addBrowserCopies(const std::string& appSupportDir, const BrowserDir& browser,
                      Candidates& candidates) {
  const std::string dataDir = appSupportDir + "/" + std::string(browser.dataDir);
  for (const std::string& profile : listNames(dataDir)) {
    const std::string unpacked = dataDir + "/" + profile + "/UnpackedExtensions";
    for (const std::string& entry : listNames(unpacked)) {
      if (entry.starts_with('.')) continue;
      std::string path = unpacked + "/" + entry;
      if (!readManifest(path).status) continue;
      candidates[path] = Target{path, std::string(browser.key)};
    }
  }
}

}  // namespace

bool isBrowserKey(std::string_view key) {
  return std::ranges::any_of(browserDirs, [key](const BrowserDir& row) { return row.key == key; });
}

Result<Candidates> findCandidates(const std::string& appSupportDir,
                                  const std::string& extensionPath, const std::string& browser) {
  Candidates candidates;
  if (!extensionPath.empty()) {
    auto path = absoluteClean(extensionPath);
    if (!path) return std::unexpected(path.error());
    candidates[*path] = Target{*path, browser};
    return candidates;
  }
  for (const BrowserDir& row : browserDirs) addBrowserCopies(appSupportDir, row, candidates);
  return candidates;
}

}  // namespace morvane
