/*
 * Gives the constants declared in settings.h the values of macros defined by the build.
 */
#include "settings.h"

#include "build_settings.h"

namespace morvane {

const std::string_view releaseOrigin = MORVANE_BUILD_RELEASE_ORIGIN;
const std::string_view publisherPublicKey = MORVANE_BUILD_PUBLISHER_KEY;
const std::string_view trustedCaFile = MORVANE_BUILD_CA_FILE;

}  // namespace morvane
