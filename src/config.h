#pragma once

#include <map>
#include <string>

#include "error.h"

// The helper data directory and config.json, the list of registered extension copies.
namespace morvane {

struct Target {
  std::string Path;     // "path": absolute extension directory, as recorded
  std::string Browser;  // "browser": "chrome" or "edge"
};

// Extension ID -> copy, kept sorted so the written file lists IDs in byte order.
using Targets = std::map<std::string, Target>;

struct Config {
  Targets targets;  // "targets"
};

// "<HOME>/Library/Application Support/MorvaneUpdater"; relative when HOME is unset or empty.
std::string supportDir();

// The user's Application Support directory: "<HOME>/Library/Application Support".
std::string appSupportDirFor(const std::string& home);

// Reads config.json strictly. A missing file gives an error whose isNotFound() is true.
Result<Targets> readConfig();
Result<Targets> decodeConfig(std::string_view bytes);

// The bytes of config.json: indented, IDs in byte order, no trailing newline.
std::string encodeConfig(const Targets& targets);

}  // namespace morvane
