#pragma once

#include <string>
#include <vector>

#include "error.h"
#include "flags.h"

namespace morvane {

// The flags of "install": --extension-path and --browser.
FlagSet installFlags();

// The "install" command; args are the arguments after the word "install".
Status install(const std::vector<std::string>& args);

}  // namespace morvane
