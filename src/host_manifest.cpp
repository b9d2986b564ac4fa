/*
 * Renders the native messaging host manifest and writes one copy per supported browser that has
 * recorded IDs. Each file lists only that browser's extension origins, and all of them name the
 * same helper path, so the installer passes one path for both browsers.
 */
#include "host_manifest.h"

#include <algorithm>

#include "atomic_file.h"
#include "discovery.h"
#include "files.h"
#include "json_write.h"
#include "paths.h"

namespace morvane {

namespace {

// Named views rather than literals: a literal would pick the writer's bool overload.
constexpr std::string_view hostDescription = "Morvane extension updater";
constexpr std::string_view hostType = "stdio";

// Targets are keyed by extension ID, as the installer records them, so each key is the ID to
// admit.
std::vector<std::string> idsRecordedFor(std::string_view browser, const Targets& targets) {
  std::vector<std::string> ids;
  for (const auto& [id, target] : targets) {
    if (target.Browser == browser) ids.push_back(id);
  }
  return ids;
}

}  // namespace

std::string nativeManifest(const std::string& hostPath, std::vector<std::string>& extensionIDs) {
  std::ranges::sort(extensionIDs);
  json::Writer writer(json::Writer::Layout::Indented);
  writer.beginObject().key("allowed_origins").beginArray();
  for (const std::string& id : extensionIDs) writer.text("chrome-extension://" + id + "/");
  writer.endArray();
  writer.member("description", hostDescription)
      .member("name", hostName)
      .member("path", hostPath)
      .member("type", hostType);
  writer.endObject();
  return writer.take();
}

Status writeHostManifests(const std::string& appSupportDir, const std::string& hostPath,
                          const Targets& targets) {
  for (const BrowserDir& row : browserDirs) {
    std::vector<std::string> ids = idsRecordedFor(row.key, targets);
    // A browser with no IDs gets neither a directory nor a file.
    if (ids.empty()) continue;
    const std::string directory = joinPath({appSupportDir, row.dataDir, "NativeMessagingHosts"});
    // A failure returns at once, so a browser handled earlier in browserDirs keeps the file just
    // written for it.
    if (auto made = makeDirectories(directory, 0700); !made) return made;
    const std::string bytes = nativeManifest(hostPath, ids);
    if (auto written = atomicFile(joinPath({directory, hostManifestFile}), bytes, 0600); !written)
      return written;
  }
  return {};
}

}  // namespace morvane
