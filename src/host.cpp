#include "host.h"

#include <unistd.h>

#include "authorise.h"
#include "config.h"
#include "manifest.h"
#include "update_request.h"

namespace morvane {

Response native(std::string_view origin) {
  auto action = readRequest(STDIN_FILENO);
  if (!action) return failureResponse("invalid_request");
  auto targets = readConfig();
  if (!targets) return failureResponse("not_configured");
  auto target = registeredTarget(*targets, origin);
  if (!target) return failureResponse("invalid_target");
  // Read again: the installed manifest is whatever this read finds, even if it now fails.
  Manifest installed = readManifest(target->Path).manifest;
  if (*action == "status") return currentResponse(installed.Version);
  return performUpdate(target->Path, installed);
}

}  // namespace morvane
