/*
 * Handles the "update" request. It takes the cross-process lock and downloads the signed release,
 * and stops early when the release's version equals the installed one. Otherwise it applies the
 * archive to the extension directory and writes a JSON record of the backup path, directory and
 * version. Each failure is mapped to a response code rather than returned as an error.
 */
#include "update_request.h"

#include "apply.h"
#include "atomic_file.h"
#include "config.h"
#include "download.h"
#include "json_write.h"
#include "paths.h"
#include "update_lock.h"
#include "version.h"

namespace morvane {

namespace {

std::string lastUpdateRecord(const std::string& backupPath, const std::string& extensionDir,
                             const std::string& version) {
  json::Writer writer(json::Writer::Layout::Compact);
  writer.beginObject()
      .member("backup", backupPath)
      .member("path", extensionDir)
      .member("version", version)
      .endObject();
  return writer.take();
}

}  // namespace

Response performUpdate(const std::string& extensionDir, const Manifest& installed) {
  // The lock covers download and apply, so two updates never swap the same directory.
  auto lock = UpdateLock::acquire(joinPath({supportDir(), "update.lock"}));
  if (!lock) {
    // A held lock answers "busy"; a lock file that cannot be opened becomes "update_failed".
    return failureResponse(lock.error() == UpdateLock::Failure::Busy ? "busy" : "update_failed");
  }
  auto downloaded = downloadRelease();
  if (!downloaded) return failureResponse("download_failed");
  const Release& release = downloaded->release;
  // Only equality stops here, compared by numeric component, so "1.2" and "1.2.0" match. A lower
  // version goes on to be applied.
  if (compareVersions(release.Version, installed.Version) == 0)
    return currentResponse(installed.Version);

  ApplyOutcome applied = applyArchive(extensionDir, downloaded->archive, systemRename, release);
  if (!applied.status) {
    // Only the "restore_required" text passes through; every other apply failure becomes
    // "update_failed".
    return failureResponse(applied.status.error().text == "restore_required" ? "restore_required"
                                                                             : "update_failed");
  }
  // The record is for people looking into a problem; the update stands without it.
  (void)atomicFile(joinPath({supportDir(), "last-update.json"}),
                   lastUpdateRecord(applied.backupPath, extensionDir, release.Version), 0600);
  // The lock is released only when lock leaves scope, after the response has been built.
  return updatedResponse(release.Version);
}

}  // namespace morvane
