#include "scenario.h"

#include <sys/stat.h>

#include <cstdlib>
#include <random>

#include "apply.h"
#include "codec.h"
#include "config.h"
#include "download.h"
#include "extension_id.h"
#include "files.h"
#include "paths.h"
#include "settings.h"
#include "support/extension_fixture.h"
#include "support/process.h"
#include "support/release_server.h"
#include "support/temp_dir.h"

namespace morvane::bench {

namespace {

// What the members may add up to, leaving room below the archive limit for the ZIP's own records.
constexpr size_t memberBudget = maxArchiveBytes - 16384;

test::FixtureManifest manifestAt(std::string_view version) {
  test::FixtureManifest manifest;
  manifest.version = std::string(version);
  manifest.hostPermissions = {std::string(releaseOrigin) + "/*"};
  return manifest;
}

// The release's 13 members: its manifest, and random bytes for the others. Random data do not
// compress, so the archive comes out at the 4 MiB limit with the members' sum within theirs.
std::string releaseArchive() {
  std::vector<test::ZipMember> members = test::extensionMembers(manifestAt(releaseVersion));
  const size_t manifestBytes = members.front().data.size();
  const size_t eachMember = (memberBudget - manifestBytes) / (members.size() - 1);
  std::mt19937_64 random(20240601);  // fixed, so every run unpacks the same bytes
  for (test::ZipMember& member : members) {
    if (member.name == "manifest.json") continue;
    member.data.resize(eachMember);
    for (char& byte : member.data) byte = static_cast<char>(random());
  }
  return test::zipMembers(members);
}

// OpenSSL reads an Ed25519 key as PKCS#8: a fixed DER prefix, then the 32-byte seed.
std::string pkcs8Pem(std::string_view signingKey) {
  const std::string derPrefix("\x30\x2e\x02\x01\x00\x30\x05\x06\x03\x2b\x65\x70\x04\x22\x04\x20",
                              16);
  return "-----BEGIN PRIVATE KEY-----\n" +
         encodeBase64(derPrefix + std::string(signingKey, 0, 32)) + "\n-----END PRIVATE KEY-----\n";
}

void writePrivateFile(const std::string& path, const std::string& content) {
  test::writeFile(path, content);
  ::chmod(path.c_str(), 0600);
}

void registerCopy(const Scenario& scenario) {
  ::setenv("HOME", scenario.home().c_str(), 1);  // so supportDir() names the scenario's
  const std::string ext = scenario.extensionDir();
  Targets targets{{extensionID(ext, ""), Target{ext, "chrome"}}};
  writePrivateFile(joinPath({supportDir(), "config.json"}), encodeConfig(targets));
}

}  // namespace

void Scenario::create() const {
  test::testPki();  // the CA the host trusts and the certificate nginx serves with
  test::writeExtension(extensionDir(), manifestAt(installedVersion));
  registerCopy(*this);
  const std::string archive = releaseArchive();
  test::writeSignedRelease(servedDir(), releaseVersion, archive);
  writePrivateFile(signingKeyFile(), test::testSigningKey());
  writePrivateFile(signingKeyPem(), pkcs8Pem(test::testSigningKey()));
  test::writeFile(statusFrameFile(), test::frame(R"({"action":"status"})"));
  test::writeFile(updateFrameFile(), test::frame(R"({"action":"update"})"));
}

Status Scenario::restoreExtension() const {
  const std::string parent = directoryPart(extensionDir());
  for (const std::string& staging : test::stagingEntries(parent))
    removeTree(parent + "/" + staging);
  const std::vector<std::string> backups = test::backupEntries(parent);
  if (backups.size() != 1) return fail("expected one backup beside the extension directory");
  removeTree(extensionDir());
  return systemRename(parent + "/" + backups.front(), extensionDir());
}

std::string Scenario::callerOrigin() const {
  return "chrome-extension://" + extensionID(extensionDir(), "") + "/";
}

std::string Scenario::archivePath() const {
  return servedDir() + std::string(archiveUrlPath);
}

Release Scenario::release() const {
  return test::releaseFor(test::readWhole(archivePath()), std::string(releaseVersion));
}

}  // namespace morvane::bench
