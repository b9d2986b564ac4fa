/*
 * Runs the publisher commands, with publish choosing by the command word. keygen reads or creates
 * a 64-byte signing key file and prints the Base64 of its public half. signRelease reads a key and
 * an archive and writes a signed description through atomicFile. releaseDescription builds the
 * payload from the archive's digest and size, then signs exactly those payload bytes. It wraps
 * payload and signature in the envelope that verifyEnvelope checks.
 */
#include "publisher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "atomic_file.h"
#include "codec.h"
#include "crypto.h"
#include "files.h"
#include "paths.h"
#include "release.h"
#include "version.h"

namespace morvane {

namespace {

constexpr mode_t keyDirectoryMode = 0700;
constexpr mode_t keyFileMode = 0600;
constexpr mode_t descriptionMode = 0644;

std::unexpected<Error> usage() {
  return fail("usage: keygen KEY | sign-release KEY ZIP VERSION OUTPUT");
}
std::unexpected<Error> invalidKey() {
  return fail("invalid publisher key");
}
std::unexpected<Error> invalidCommand() {
  return fail("invalid publisher command");
}

// Only a key whose public half belongs to its seed is usable: with any other, keygen would show a
// key that verifies nothing and sign-release would write descriptions every verifier refuses.
bool usableKey(std::string_view key) {
  return key.size() == signingKeyBytes && consistentSigningKey(key);
}

// Never overwrites: the exclusive creation fails if the name exists by now. A failed write leaves
// the partly written file where it is.
Status createKeyFile(const std::string& path, std::string_view key) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, keyFileMode));
  if (!fd.valid()) return failSystem("open", path);
  const ssize_t written = ::write(fd.get(), key.data(), key.size());
  if (written < 0) return failSystem("write", path);
  if (static_cast<size_t>(written) != key.size())
    return std::unexpected(Error{"write " + path + ": short write", EIO});
  return {};
}

Result<std::string> readOrCreateKey(const std::string& path) {
  auto existing = readFile(path);
  // A readable file is returned as it is, and so is any read error other than not-found; only a
  // missing file leads to a new key.
  if (existing || !existing.error().isNotFound()) return existing;
  auto generated = generateSigningKey();
  if (!generated) return generated;
  if (auto created = createKeyFile(path, *generated); !created)
    return std::unexpected(created.error());
  return generated;
}

Status keygen(const std::vector<std::string>& args) {
  if (args.size() < 2) return usage();
  const std::string& keyPath = args[1];
  if (auto made = makeDirectories(directoryPart(keyPath), keyDirectoryMode); !made) return made;
  auto key = readOrCreateKey(keyPath);
  if (!key) return std::unexpected(key.error());
  // A file of the wrong length, or whose public half does not match its seed, is refused rather
  // than replaced.
  if (!usableKey(*key)) return invalidKey();
  // chmod runs on every call, so an existing key file with wider permissions is narrowed to 0600
  // as well.
  if (::chmod(keyPath.c_str(), keyFileMode) != 0) return failSystem("chmod", keyPath);
  writeMessage(STDOUT_FILENO, encodeBase64(publicHalf(*key)) + "\n");
  return {};
}

Status signRelease(const std::vector<std::string>& args) {
  // Fewer than two arguments is a usage error. Any other wrong count, or an invalid version, is an
  // invalid command; four arguments, for example, give "invalid publisher command".
  if (args.size() < 2) return usage();
  if (args.size() != 5 || !validVersion(args[3])) return invalidCommand();
  const std::string& keyPath = args[1];
  const std::string& archivePath = args[2];
  const std::string& version = args[3];
  const std::string& outputPath = args[4];

  auto key = readFile(keyPath);
  // A missing or unreadable key file gives the same error as a malformed key.
  if (!key || !usableKey(*key)) return invalidKey();
  auto archive = readFile(archivePath);
  if (!archive) return std::unexpected(archive.error());
  return atomicFile(outputPath, releaseDescription(*key, *archive, version), descriptionMode);
}

}  // namespace

std::string releaseDescription(std::string_view signingKey, std::string_view archive,
                               const std::string& version) {
  // The digest is lowercase hex of SHA-256 over the whole archive, and size is its byte count. The
  // signature covers the encoded payload bytes, and the envelope carries those very bytes in
  // Base64, so verification sees exactly what was signed.
  const std::string payload = encodeRelease(
      Release{version, encodeHexLower(sha256(archive)), static_cast<int64_t>(archive.size())});
  return encodeEnvelope(
      Envelope{encodeBase64(payload), encodeBase64(signDetached(payload, signingKey))});
}

Status publish(const std::vector<std::string>& args) {
  if (!args.empty() && args[0] == "keygen") return keygen(args);
  if (!args.empty() && args[0] == "sign-release") return signRelease(args);
  return usage();
}

}  // namespace morvane
