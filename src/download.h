#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "error.h"
#include "http_client.h"
#include "release.h"

namespace morvane {

struct DownloadedRelease {
  std::string archive;  // between 0 and release.Size bytes
  Release release;      // the verified triple
};

// The product's limit for one request: connection, TLS and the whole body.
inline constexpr std::chrono::milliseconds requestTimeLimit{25000};

inline constexpr int64_t descriptionLimit = 16384;
inline constexpr std::string_view descriptionUrlPath =
    "/static/downloads/morvane-connect.update.json";
inline constexpr std::string_view archiveUrlPath = "/static/downloads/morvane-connect.zip";

// GETs a URL and returns its body when the status is exactly 200 and the body holds at most
// `limit` bytes. A declared length over the limit fails before any body byte is read, and a body
// without one is cut off past the limit. Error: "download_failed".
Result<std::string> fetchBounded(HttpsClient& client, const std::string& url, int64_t limit);

// Fetches and verifies the release description from the release origin, then the archive within
// the signed size. Errors: "download_failed", "invalid_release", "invalid_signature".
Result<DownloadedRelease> downloadRelease(std::chrono::milliseconds timeLimit = requestTimeLimit);

}  // namespace morvane
