#include "download.h"

namespace morvane {

// Not yet built.
Result<DownloadedRelease> downloadRelease(std::chrono::milliseconds) {
  return fail("download_failed");
}

}  // namespace morvane
