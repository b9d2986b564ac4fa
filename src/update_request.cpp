#include "update_request.h"

namespace morvane {

// Not yet built: the release channel and the apply step come next.
Response performUpdate(const std::string&, const Manifest&) {
  return failureResponse("update_failed");
}

}  // namespace morvane
