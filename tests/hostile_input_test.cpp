// What a browser, a server or a disk may throw at the host: each is refused with its response
// code, nothing is written beside the extension, and memory stays bounded. The peak memory of
// each host run (measured by tests/tools/peak_memory.cpp) is printed; scripts/hostile_memory.sh
// collects the figures.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <set>

#include "support/extension_fixture.h"
#include "support/host_home.h"
#include "support/release_server.h"

namespace morvane {
namespace {

using test::Behaviour;
using test::Framing;

constexpr int64_t fourGiB = int64_t{1} << 32;
// Far below what any of these inputs would take if it were held whole (at least 256 MiB), far
// above what a host run takes under AddressSanitizer.
constexpr long boundKiB = 192 * 1024;

std::string failure(const std::string& code) {
  return R"({"ok":false,"code":")" + code + R"(","helper_version":"1.1.0"})";
}

test::FixtureManifest nextRelease() {
  test::FixtureManifest manifest;
  manifest.version = "2.3.0";
  return manifest;
}

// 64 KiB of arrays nested as deep as they go: a manifest at its size limit.
std::string nestedArrays() {
  return std::string(32768, '[') + std::string(32768, ']');
}

std::string releaseWithMember(const std::string& name, std::string data) {
  auto members = test::extensionMembers(nextRelease());
  std::ranges::find(members, name, &test::ZipMember::name)->data = std::move(data);
  return test::zipMembers(members);
}

std::set<std::string> pathsBelow(const std::string& dir) {
  std::set<std::string> paths;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
    paths.insert(entry.path().lexically_relative(dir).string());
  return paths;
}

// One hostile request: the prepared HOME and server, the request as the browser sends it.
struct HostileRun {
  test::HostHome& home;
  test::ReleaseServer& server;
  test::ProcessOptions& options;
};

struct HostileCase {
  std::string label;
  std::string action;
  std::string response;
  std::function<void(HostileRun&)> prepare;
  bool boundedMemory = true;  // config.json is read whole by design
};

void signRelease(HostileRun& run, const std::string& archive) {
  test::writeSignedRelease(run.server.root(), "2.3.0", archive);
}

std::vector<HostileCase> hostileCases() {
  return {
      {"request announcing 0xFFFFFFFF bytes", "status", failure("invalid_request"),
       [](HostileRun& run) { run.options.input = "\xFF\xFF\xFF\xFF" + std::string(4096, '{'); }},
      {"config.json of 100 MB of nested arrays", "status", failure("not_configured"),
       [](HostileRun& run) {
         test::writeFile(run.home.supportDir() + "/config.json",
                         R"({"targets":)" + std::string(100'000'000, '['));
       },
       false},
      {"installed manifest of 64 KiB nested arrays", "status", failure("invalid_target"),
       [](HostileRun& run) { test::writeFile(run.home / "ext/manifest.json", nestedArrays()); }},
      {"release manifest of 64 KiB nested arrays", "update", failure("update_failed"),
       [](HostileRun& run) {
         signRelease(run, releaseWithMember("manifest.json", nestedArrays()));
       }},
      {"signed archive whose member declares 4 GiB", "update", failure("update_failed"),
       [](HostileRun& run) {
         std::string zip = test::zipExtension(nextRelease());
         test::patchDeclaredSize(zip, "popup.js", 0xFFFFFFFE);  // 0xFFFFFFFF would mean ZIP64
         signRelease(run, zip);
       }},
      {"signed archive whose member inflates to 256 MiB", "update", failure("update_failed"),
       [](HostileRun& run) {
         std::string zip = releaseWithMember("popup.js", std::string(256 << 20, '\0'));
         test::patchDeclaredSize(zip, "popup.js", 100);
         signRelease(run, zip);
       }},
      {"endless description body", "update", failure("download_failed"),
       [](HostileRun& run) {
         run.server.setBehaviour(test::descriptionPath,
                                 Behaviour{}.withFraming(Framing::Chunked).withEndlessBody());
       }},
      {"endless archive body", "update", failure("download_failed"),
       [](HostileRun& run) {
         signRelease(run, test::zipExtension(nextRelease()));
         run.server.setBehaviour(test::archivePath,
                                 Behaviour{}.withFraming(Framing::Close).withEndlessBody());
       }},
      {"description declaring 4 GiB", "update", failure("download_failed"),
       [](HostileRun& run) {
         run.server.setBehaviour(test::descriptionPath,
                                 Behaviour{}.withBodySize(100).withDeclaredLength(fourGiB));
       }},
      {"archive declaring 4 GiB", "update", failure("download_failed"),
       [](HostileRun& run) {
         signRelease(run, test::zipExtension(nextRelease()));
         run.server.setBehaviour(test::archivePath, Behaviour{}.withDeclaredLength(fourGiB));
       }},
  };
}

TEST(HostileInput, IsRefusedWithinBoundedMemoryAndLeavesNothingBehind) {
  test::ReleaseServer server;
  for (const HostileCase& hostile : hostileCases()) {
    SCOPED_TRACE(hostile.label);
    test::HostHome home;
    const std::string origin = home.addCopy("ext");
    for (std::string_view path : {test::descriptionPath, test::archivePath})
      server.setBehaviour(path, Behaviour{});
    test::ProcessOptions options = home.request(hostile.action);
    HostileRun run{home, server, options};
    hostile.prepare(run);
    const auto extension = test::snapshotTree(home / "ext");
    std::set<std::string> expectedPaths = pathsBelow(home.path());
    if (hostile.action == "update")
      expectedPaths.insert("Library/Application Support/MorvaneUpdater/update.lock");

    const std::string peakFile = home / "peak-memory";
    const test::ProcessResult result =
        test::runProcess({MORVANE_PEAK_MEMORY, peakFile, MORVANE_TEST_EXE, origin}, options);
    const long peakMemoryKiB = std::stol(test::readWhole(peakFile));
    std::filesystem::remove(peakFile);

    EXPECT_EQ(result.out, test::frame(hostile.response));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(test::snapshotTree(home / "ext"), extension);
    EXPECT_EQ(pathsBelow(home.path()), expectedPaths);
    std::cout << "hostile input: " << hostile.label << ": peak memory " << peakMemoryKiB
              << " KiB\n";
    if (hostile.boundedMemory) {
      EXPECT_LT(peakMemoryKiB, boundKiB);
    }
  }
}

}  // namespace
}  // namespace morvane
