/*
 * Decides whether a directory holds the expected extension by reading and checking its
 * manifest.json. readManifest applies the checks in order and stops at the first failure. The path
 * must contain no symbolic link, the file must be regular and within the size limit, the bytes
 * must decode leniently, and the decoded fields must pass checkFields. Every failure except a read
 * error becomes invalid_target, and the decoded manifest is returned with the status either way.
 */
#include "manifest.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files.h"
#include "json_read.h"
#include "paths.h"
#include "settings.h"
#include "version.h"

namespace morvane {

namespace {

std::unexpected<Error> invalidTarget() {
  return fail("invalid_target");
}

// The directory must be named without any symbolic link: its real path equals its cleaned path.
// A relative path is resolved against the working directory and compared in the same form.
bool pathHasNoLinks(const std::string& directory) {
  char resolved[PATH_MAX];
  if (::realpath(directory.c_str(), resolved) == nullptr) return false;
  std::string cleaned = cleanPath(directory);
  // realpath returns an absolute path, so a relative cleaned path is made absolute from the
  // working directory before the two are compared as strings.
  if (cleaned.front() != '/') {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return false;
    cleaned = joinPath({cwd, cleaned});
  }
  return cleaned == resolved;
}

// The bindings point into m, so m must outlive the decode. The background record rebinds its
// single member each time that key appears.
json::Fields manifestFields(Manifest& m) {
  return {
      json::integerField("manifest_version", m.ManifestVersion),
      json::textField("name", m.Name),
      json::textField("version", m.Version),
      json::textField("key", m.Key),
      json::textListField("permissions", m.Permissions),
      json::textListField("host_permissions", m.Hosts),
      json::textListField("optional_host_permissions", m.OptionalHosts),
      json::recordField(
          "background",
          [&m] { return json::Fields{json::textField("service_worker", m.Background.Worker)}; }),
  };
}

Status checkFields(const Manifest& m) {
  if (m.ManifestVersion != 3) return invalidTarget();
  if (m.Name != extensionName) return invalidTarget();
  if (!validVersion(m.Version)) return invalidTarget();
  if (m.Background.Worker != "background.js") return invalidTarget();
  if (m.Hosts.size() != 1 || m.Hosts[0] != std::string(releaseOrigin) + "/*")
    return invalidTarget();
  return {};
}

}  // namespace

Status decodeManifest(std::string_view bytes, Manifest& manifest) {
  auto decoded = json::decodeDocument(bytes, manifestFields(manifest), json::Mode::Lenient);
  if (decoded) return {};
  // After a syntax error the partly filled record is reset. After a value error the fields decoded
  // so far are kept.
  if (decoded.error().isSyntaxError) manifest = Manifest{};
  return std::unexpected(decoded.error().error);
}

ManifestResult readManifest(const std::string& directory) {
  ManifestResult result;
  if (!pathHasNoLinks(directory)) {
    result.status = invalidTarget();
    return result;
  }
  const std::string file = joinPath({directory, "manifest.json"});
  struct stat info {};
  // lstat does not follow links, so a manifest.json that is itself a symbolic link fails S_ISREG.
  if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
      info.st_size > maxManifestBytes) {
    result.status = invalidTarget();
    return result;
  }
  auto bytes = readFile(file);
  if (!bytes) {
    result.status = std::unexpected(bytes.error());
    return result;
  }
  if (!decodeManifest(*bytes, result.manifest)) {
    result.status = invalidTarget();
    return result;
  }
  result.status = checkFields(result.manifest);
  return result;
}

}  // namespace morvane
