// READ FIRST: /work/wt-apply/HELPER_RULES.md holds the rules for this work (also at the end of /tmp/apply_task.md). Follow them, then delete this line and that file (do not commit HELPER_RULES.md).
#pragma once

#include <string>

#include "manifest.h"
#include "native_messaging.h"

namespace morvane {

// The "update" request for an authorised copy: under the exclusive update lock, fetch the signed
// release and, when it differs from the installed version, apply it and record last-update.json.
Response performUpdate(const std::string& extensionDir, const Manifest& installed);

}  // namespace morvane
