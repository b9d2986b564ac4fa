#include "release.h"

namespace morvane {

// Not yet built.
Result<Release> verifyEnvelope(std::string_view, std::string_view) {
  return fail("invalid_release");
}
std::string encodeRelease(const Release&) {
  return {};
}
std::string encodeEnvelope(const Envelope&) {
  return {};
}

}  // namespace morvane
