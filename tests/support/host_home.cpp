/*
 * Manages a temporary HOME for running the host binary: it registers extension copies in
 * config.json, builds framed requests with HOME pointed there, and probes update.lock.
 */
#include "support/host_home.h"

#include <fcntl.h>
#include <sys/file.h>

#include "extension_id.h"
#include "files.h"

namespace morvane::test {

std::string HostHome::addCopy(const std::string& name, const FixtureManifest& manifest) {
  const std::string dir = home_ / name;
  writeExtension(dir, manifest);
  const std::string id = extensionID(dir, manifest.key);
  // Every copy added so far is rewritten into config.json each time, and the origin comes from the
  // directory and the manifest key.
  targets_[id] = Target{dir, "chrome"};
  writeFile(supportDir() + "/config.json", encodeConfig(targets_));
  return "chrome-extension://" + id + "/";
}

ProcessOptions HostHome::request(const std::string& action) const {
  ProcessOptions options;
  options.input = frame(R"({"action":")" + action + R"("})");
  options.env["HOME"] = home_.path();
  return options;
}

ProcessResult HostHome::run(const std::string& origin, const std::string& action) const {
  return runProcess({MORVANE_TEST_EXE, origin}, request(action));
}

bool HostHome::lockIsFree() const {
  UniqueFd lock(::open(lockPath().c_str(), O_RDWR | O_CLOEXEC));
  return !lock.valid() || ::flock(lock.get(), LOCK_EX | LOCK_NB) == 0;
}

}  // namespace morvane::test
