#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "error.h"

namespace morvane {

// Replaces a whole file so that readers see the old or the new one: a temporary
// ".morvane-write-<random>" beside the target, exactly `mode`, one write, flushed to storage,
// closed, renamed. The temporary name is removed on every failure. No directory is created.
Status atomicFile(const std::string& path, std::string_view data, mode_t mode);

}  // namespace morvane
