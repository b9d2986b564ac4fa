#pragma once

#include <chrono>
#include <string>

#include "error.h"
#include "release.h"

namespace morvane {

struct DownloadedRelease {
  std::string archive;  // between 0 and release.Size bytes
  Release release;      // the verified triple
};

// The product's limit for one request: connection, TLS and the whole body.
inline constexpr std::chrono::milliseconds requestTimeLimit{25000};

// Fetches and verifies the release description from the release origin, then the archive within
// the signed size. Errors: "download_failed", "invalid_release", "invalid_signature".
Result<DownloadedRelease> downloadRelease(std::chrono::milliseconds timeLimit = requestTimeLimit);

}  // namespace morvane
