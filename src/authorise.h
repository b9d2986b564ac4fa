#pragma once

#include <string>
#include <string_view>

#include "config.h"
#include "error.h"

namespace morvane {

// The caller's origin must be exactly "chrome-extension://<ID>/" for a registered ID ("forbidden"
// otherwise, before any file is touched), and the registered directory must still hold the
// genuine extension with that ID ("invalid_target"). Returns the registered copy.
Result<Target> registeredTarget(const Targets& targets, std::string_view origin);

}  // namespace morvane
