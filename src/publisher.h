#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "error.h"

namespace morvane {

// "keygen KEY" and "sign-release KEY ZIP VERSION OUTPUT"; args[0] is the command word.
Status publish(const std::vector<std::string>& args);

// The signed release description for an archive: the compact payload and envelope, signed with a
// 64-byte key (seed followed by public half).
std::string releaseDescription(std::string_view signingKey, std::string_view archive,
                               const std::string& version);

}  // namespace morvane
