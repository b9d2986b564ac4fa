#include "apply.h"

#include <re2/re2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "archive.h"
#include "codec.h"
#include "crypto.h"
#include "files.h"
#include "manifest.h"
#include "paths.h"
#include "version.h"
#include "zip_reader.h"

namespace morvane {

namespace {

// Compiled on first use, once: only updates need it, and compiling it at start would cost every
// "status" run about two dozen page faults.
const RE2& optionalHostPattern() {
  // "$" in RE2 matches only at the very end, so a trailing line break does not match.
  static const RE2 pattern(
      R"(^https://\*\.[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?(?:\.[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?)+/\*$)");
  return pattern;
}

ApplyOutcome refused(Error error) {
  return ApplyOutcome{{}, std::unexpected(std::move(error))};
}
ApplyOutcome refused(std::string text) {
  return refused(Error{std::move(text)});
}

// Size first, so that an archive over the limit is never hashed.
Status checkSizeAndDigest(std::string_view archive, const Release& release) {
  if (release.Size < 0 || release.Size > maxArchiveBytes ||
      archive.size() != static_cast<uint64_t>(release.Size))
    return fail("invalid_hash");
  if (encodeHexLower(sha256(archive)) != release.SHA256) return fail("invalid_hash");
  return {};
}

// The staged copy must be the same extension at exactly the release's version with the same key.
Result<Manifest> checkIdentity(const std::string& stagingDir, const Manifest& live,
                               const Release& release) {
  ManifestResult staged = readManifest(stagingDir);
  if (!staged.status) return fail("identity_changed");
  if (staged.manifest.Version != release.Version) return fail("identity_changed");
  if (staged.manifest.Key != live.Key) return fail("identity_changed");
  return std::move(staged.manifest);
}

bool permissionsAllowed(const std::vector<std::string>& permissions) {
  if (std::ranges::find(permissions, "nativeMessaging") == permissions.end()) return false;
  return std::ranges::all_of(permissions, [](const std::string& permission) {
    return std::ranges::find(allowedPermissions, permission) != allowedPermissions.end();
  });
}

Status checkAcceptance(const std::string& stagingDir, const Manifest& live,
                       const Release& release) {
  auto staged = checkIdentity(stagingDir, live, release);
  if (!staged) return std::unexpected(staged.error());
  if (!permissionsAllowed(staged->Permissions)) return fail("permissions_changed");
  if (!optionalHostsCompatible(live.OptionalHosts, staged->OptionalHosts))
    return fail("permissions_changed");
  return {};
}

// A free name for the backup: reserved by creating the directory, freed again for the rename.
Result<std::string> reserveBackupPath(const std::string& parent) {
  auto reserved = makeUniqueDirectory(parent, ".morvane-backup-", 0700);
  if (!reserved) return reserved;
  if (::rmdir(reserved->c_str()) != 0) return failSystem("rmdir", *reserved);
  return reserved;
}

// Two renames; when the second fails the previous directory is moved back.
ApplyOutcome swapDirectories(const std::string& extensionDir, const std::string& stagingDir,
                             const std::string& backupPath, const RenameOperation& rename) {
  if (auto moved = rename(extensionDir, backupPath); !moved) return refused(moved.error());
  if (rename(stagingDir, extensionDir)) return ApplyOutcome{backupPath, {}};
  if (rename(backupPath, extensionDir)) return refused("replace_failed");
  return ApplyOutcome{backupPath, fail("restore_required")};
}

}  // namespace

Status systemRename(const std::string& from, const std::string& to) {
  // rename(2) would silently replace an empty directory standing at the destination.
  struct stat destination {};
  if (::lstat(to.c_str(), &destination) == 0 && S_ISDIR(destination.st_mode)) {
    struct stat source {};
    const bool sameFile = ::lstat(from.c_str(), &source) == 0 &&
                          source.st_dev == destination.st_dev &&
                          source.st_ino == destination.st_ino;
    if (!sameFile) return failSystem("rename", from + " " + to, EEXIST);
  }
  if (::rename(from.c_str(), to.c_str()) != 0) return failSystem("rename", from + " " + to);
  return {};
}

bool optionalHostsCompatible(const std::vector<std::string>& live,
                             const std::vector<std::string>& staged) {
  if (staged.size() > maxOptionalHosts) return false;
  for (auto entry = staged.begin(); entry != staged.end(); ++entry) {
    if (std::find(staged.begin(), entry, *entry) != entry) return false;
    if (!RE2::PartialMatch(*entry, optionalHostPattern())) return false;
  }
  return std::ranges::all_of(live, [&staged](const std::string& entry) {
    return std::ranges::find(staged, entry) != staged.end();
  });
}

ApplyOutcome applyArchive(const std::string& extensionDir, std::string_view archive,
                          const RenameOperation& rename, const Release& release) {
  ManifestResult live = readManifest(extensionDir);
  if (!live.status) return refused(live.status.error());
  if (compareVersions(release.Version, live.manifest.Version) <= 0) return refused("not_newer");
  if (auto verified = checkSizeAndDigest(archive, release); !verified)
    return refused(verified.error());
  auto zip = ZipArchive::open(archive);
  if (!zip) return refused(zip.error());

  const std::string parent = directoryPart(extensionDir);
  auto stagingDir = makeUniqueDirectory(parent, ".morvane-stage-", 0700);
  if (!stagingDir) return refused(stagingDir.error());
  // After a successful swap nothing is left at this path; otherwise the staged copy goes.
  ScopeExit removeStaging([&stagingDir] { removeTree(*stagingDir); });

  if (auto staged = stageArchive(*zip, *stagingDir); !staged) return refused(staged.error());
  if (auto accepted = checkAcceptance(*stagingDir, live.manifest, release); !accepted)
    return refused(accepted.error());
  auto backupPath = reserveBackupPath(parent);
  if (!backupPath) return refused(backupPath.error());
  return swapDirectories(extensionDir, *stagingDir, *backupPath, rename);
}

}  // namespace morvane
