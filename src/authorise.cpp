/*
 * Maps a caller's origin to a registered copy: the ID is cut from the origin and looked up, and
 * the origin is rebuilt from that ID and compared whole.
 */
#include "authorise.h"

#include "extension_id.h"
#include "manifest.h"

namespace morvane {

namespace {
constexpr std::string_view originPrefix = "chrome-extension://";
}

Result<Target> registeredTarget(const Targets& targets, std::string_view origin) {
  std::string_view id = origin;
  if (id.starts_with(originPrefix)) id.remove_prefix(originPrefix.size());
  if (id.ends_with('/')) id.remove_suffix(1);
  auto found = targets.find(std::string(id));
  if (found == targets.end()) return fail("forbidden");
  if (origin != std::string(originPrefix) + std::string(id) + "/") return fail("forbidden");

  const Target& target = found->second;
  ManifestResult checked = readManifest(target.Path);
  if (!checked.status) return fail("invalid_target");
  if (extensionID(target.Path, checked.manifest.Key) != id) return fail("invalid_target");
  return target;
}

}  // namespace morvane
