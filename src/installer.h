#pragma once

#include <string>
#include <vector>

#include "error.h"

namespace morvane {

// The "install" command; args are the arguments after the word "install".
Status install(const std::vector<std::string>& args);

}  // namespace morvane
