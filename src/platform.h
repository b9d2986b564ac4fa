#pragma once

#include <string>

#include "error.h"

// The few calls that differ between macOS and Linux.
namespace morvane::platform {

// Flushes a file's data to the storage device: F_FULLFSYNC on macOS (fsync where the file system
// refuses it), fsync elsewhere.
Status flushToStorage(int fd, const std::string& path);

// The path under which the operating system started this process, as the system reports it
// (may be relative on macOS). Empty when it cannot be found.
std::string executablePath();

// Records the working directory; call first thing in main. Later calls return the recorded one.
void recordStartDirectory();
Result<std::string> startDirectory();

}  // namespace morvane::platform
