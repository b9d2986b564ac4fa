#pragma once

#include <string>

#include "manifest.h"
#include "native_messaging.h"

namespace morvane {

// The "update" request for an authorised copy: under the exclusive update lock, fetch the signed
// release and, when it differs from the installed version, apply it and record last-update.json.
Response performUpdate(const std::string& extensionDir, const Manifest& installed);

}  // namespace morvane
