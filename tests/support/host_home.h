#pragma once

#include <map>
#include <string>

#include "config.h"
#include "support/extension_fixture.h"
#include "support/process.h"
#include "support/temp_dir.h"

// A temporary HOME in which extension copies are registered, for tests that run the host of the
// test build as the browser would.
namespace morvane::test {

class HostHome {
 public:
  // Writes a copy into HOME/<name>, records it in config.json and returns its caller origin.
  std::string addCopy(const std::string& name, const FixtureManifest& manifest = {});

  // A framed request for the action, with HOME set; more environment may be added.
  ProcessOptions request(const std::string& action) const;
  // Runs one request from a caller to completion.
  ProcessResult run(const std::string& origin, const std::string& action) const;

  const std::string& path() const { return home_.path(); }
  std::string operator/(const std::string& relative) const { return home_ / relative; }
  std::string supportDir() const { return home_ / "Library/Application Support/MorvaneUpdater"; }
  std::string lockPath() const { return supportDir() + "/update.lock"; }
  // Whether update.lock can be locked now: no update holds it.
  bool lockIsFree() const;

 private:
  TempDir home_;
  Targets targets_;
};

}  // namespace morvane::test
