#pragma once

#include <string>

#include "error.h"
#include "release.h"

// The files one benchmark run works on, all below one directory: a home with a registered copy of
// the extension at 2.2.0, and a served directory with a signed 2.3.0 release of 4 MiB.
namespace morvane::bench {

inline constexpr std::string_view installedVersion = "2.2.0";
inline constexpr std::string_view releaseVersion = "2.3.0";

class Scenario {
 public:
  explicit Scenario(std::string root) : root_(std::move(root)) {}

  // Writes everything: the home, the extension copy, config.json, the release archive and its
  // description (signed with the test publisher key), the key as a file and as PKCS#8 PEM for
  // openssl, and the request frames.
  void create() const;

  // After an update, whether ours or the standard tools', puts the previous copy back from its
  // backup and removes what an update leaves beside it.
  Status restoreExtension() const;

  const std::string& root() const { return root_; }
  std::string home() const { return root_ + "/home"; }
  std::string extensionDir() const { return home() + "/profile/UnpackedExtensions/morvane"; }
  // "chrome-extension://<ID>/" of the registered copy.
  std::string callerOrigin() const;
  std::string servedDir() const { return root_ + "/www"; }
  std::string archivePath() const;
  std::string signingKeyFile() const { return root_ + "/publisher.key"; }
  std::string signingKeyPem() const { return root_ + "/publisher.pem"; }
  // A framed {"action":"status"} and {"action":"update"}.
  std::string statusFrameFile() const { return root_ + "/status.frame"; }
  std::string updateFrameFile() const { return root_ + "/update.frame"; }
  // The release as signed.
  Release release() const;

 private:
  std::string root_;
};

}  // namespace morvane::bench
