#pragma once

#include <string>
#include <vector>

#include "error.h"

namespace morvane {

// "keygen KEY" and "sign-release KEY ZIP VERSION OUTPUT"; args[0] is the command word.
Status publish(const std::vector<std::string>& args);

}  // namespace morvane
