// Writes the seed corpora of the fuzzers into <corpus directory>/<target>/: a few small, valid
// or nearly valid inputs each, so that fuzzing starts from the shapes the parsers expect.
#include <cstdio>
#include <string>

#include "codec.h"
#include "config.h"
#include "crypto.h"
#include "publisher.h"
#include "support/extension_fixture.h"
#include "support/temp_dir.h"

namespace {

using morvane::test::ArchiveFault;
using morvane::test::FixtureManifest;

std::string corpus;

void seed(const std::string& target, const std::string& name, const std::string& bytes) {
  morvane::test::writeFile(corpus + "/" + target + "/" + name, bytes);
}

FixtureManifest release() {
  FixtureManifest manifest;
  manifest.version = "2.3.0";
  return manifest;
}

std::string frame(const std::string& json) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((json.size() >> (8 * i)) & 0xFF);
  return bytes + json;
}

void configSeeds() {
  morvane::Targets targets{{"abcdefghijklmnopabcdefghijklmnop", {"/Users/u/ext & co", "chrome"}},
                           {"ponmlkjihgfedcbaponmlkjihgfedcba", {"/Users/u/edge", "edge"}}};
  seed("config", "two-targets.json", morvane::encodeConfig(targets));
  seed("config", "null-targets.json", R"({"Targets":null} )");
  seed("config", "escapes.json",
       R"({"targets":{"\u0061":{"path":"\ud83d\ude00\udc00","browser":"x"}}})");
}

void requestSeeds() {
  seed("request", "status", frame(R"({"action":"status"})"));
  seed("request", "update-folded-key", frame(R"({"ACTION":"update"} )"));
  seed("request", "escaped-key", frame(R"({"\u0061ction":"status","action":null})"));
  seed("request", "short-body", frame(R"({"action":"status"})").substr(0, 12));
}

void manifestSeeds() {
  FixtureManifest full = release();
  full.key = "MIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEA";
  full.optionalHostPermissions = {"https://*.example.com/*", "https://*.a-b.example.org/*"};
  seed("manifest", "full.json", morvane::test::manifestJson(full));
  seed("manifest", "minimal.json", morvane::test::manifestJson(FixtureManifest{}));
  seed("manifest", "extra-keys.json",
       R"({"Name":"x","background":{"service_worker":null,"type":"module"},"icons":{"16":"a"},)"
       R"("permissions":null,"host_permissions":["\u00e9"],"manifest_version":3})");
}

void envelopeSeeds() {
  const std::string zip = morvane::test::zipExtension(release());
  auto key = morvane::generateSigningKey();
  if (!key) return;
  seed("envelope", "description.json", morvane::releaseDescription(*key, zip, "2.3.0"));
  seed("envelope", "payload.json",
       R"({"version":"2.3.0","sha256":")" + morvane::encodeHexLower(morvane::sha256(zip)) +
           R"(","size":)" + std::to_string(zip.size()) + "}");
  seed("envelope", "payload-folded.json",
       R"({"VERSION":"1.0","SHA256":")" + std::string(64, 'A') + R"(","Size":4194304})");
}

void applySeeds() {
  seed("apply", "release.zip", morvane::test::zipExtension(release()));
  seed("apply", "directory-entry.zip",
       morvane::test::zipExtension(release(), ArchiveFault::DirectoryEntry));
  seed("apply", "symlink-entry.zip",
       morvane::test::zipExtension(release(), ArchiveFault::SymlinkEntry));
  auto stored = morvane::test::extensionMembers(release());
  for (auto& member : stored) member.deflate = false;
  seed("apply", "stored.zip", morvane::test::zipMembers(stored));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds <corpus directory>\n");
    return 1;
  }
  corpus = argv[1];
  configSeeds();
  requestSeeds();
  manifestSeeds();
  envelopeSeeds();
  applySeeds();
  return 0;
}
