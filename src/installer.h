#pragma once

#include <string>
#include <vector>

#include "error.h"
#include "flags.h"

namespace morvane {

// The flags of "install": --extension-path and --browser.
FlagSet installFlags();

// The running executable from the path the system reports for it: a relative path is taken against
// the working directory at start (a later one may differ), without cleaning or resolving links.
Result<std::string> executableFrom(std::string path, const Result<std::string>& startDirectory);

// The "install" command; args are the arguments after the word "install".
Status install(const std::vector<std::string>& args);

}  // namespace morvane
