#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

// Whether a directory holds the genuine extension, and the manifest fields the program uses.
namespace morvane {

inline constexpr std::string_view extensionName = "Morvane 同步助手";
inline constexpr int64_t maxManifestBytes = 65536;

struct ManifestBackground {
  std::string Worker;  // "service_worker"
};

struct Manifest {
  int64_t ManifestVersion = 0;             // "manifest_version"
  std::string Name;                        // "name"
  std::string Version;                     // "version"
  std::string Key;                         // "key"
  std::vector<std::string> Permissions;    // "permissions"
  std::vector<std::string> Hosts;          // "host_permissions"
  std::vector<std::string> OptionalHosts;  // "optional_host_permissions"
  ManifestBackground Background;           // "background"
};

struct ManifestResult {
  Manifest manifest;  // what was decoded, also when the check failed
  Status status;      // "invalid_target", or the platform's read error unchanged
};

// Checks every rule in order: no symbolic link anywhere in the path, manifest.json a regular file
// of at most 64 KiB, lenient decoding, then the field rules.
ManifestResult readManifest(const std::string& directory);

// Lenient decoding of manifest bytes (unknown keys ignored). On a syntax error the record is empty.
Status decodeManifest(std::string_view bytes, Manifest& manifest);

}  // namespace morvane
