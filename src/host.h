#pragma once

#include <string_view>

#include "native_messaging.h"

namespace morvane {

// One run of the native messaging host: reads the request from standard input, loads the
// configuration, authorises the caller, then answers "status" or performs "update". Every
// failure is a failure response; nothing is written here.
Response native(std::string_view origin);

}  // namespace morvane
