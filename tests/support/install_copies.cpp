/*
 * Writes a minimal extension directory: a manifest for the test release origin and a one-line
 * service worker.
 */
#include "support/install_copies.h"

#include "support/temp_dir.h"

namespace morvane::test {

std::string genuineManifest(const std::string& version, const std::string& key) {
  std::string manifest = R"({"manifest_version": 3, "name": "Morvane 同步助手", "version": ")" +
                         version + R"(", "background": {"service_worker": "background.js"}, )" +
                         R"("host_permissions": [")" MORVANE_TEST_ORIGIN R"(/*"])";
  // The key member is appended only when non-empty, so the default manifest has none.
  if (!key.empty()) manifest += R"(, "key": ")" + key + "\"";
  return manifest + "}";
}

void writeGenuineCopy(const std::string& directory, const std::string& version,
                      const std::string& key) {
  writeFile(directory + "/manifest.json", genuineManifest(version, key));
  writeFile(directory + "/background.js", "// service worker\n");
}

}  // namespace morvane::test
