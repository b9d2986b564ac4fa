// Updates exclude each other through one lock for all registered copies: of many simultaneous
// update requests exactly one proceeds, every other one answers "busy" at once, and the end
// state is one whole update. The installer takes no lock: what it writes is replaced whole, so
// hosts and installs running beside it only ever see whole files.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <thread>

#include "extension_id.h"
#include "json_read.h"
#include "support/extension_fixture.h"
#include "support/host_home.h"
#include "support/release_server.h"

namespace morvane {
namespace {

using namespace std::chrono_literals;
using test::HostHome;

const std::string busy = R"({"ok":false,"code":"busy","helper_version":"1.1.0"})";
const std::string updated =
    R"({"ok":true,"helper_version":"1.1.0","version":"2.3.0","updated":true})";

// Waits until all but `remaining` of the processes have ended; false when that takes minutes.
bool waitUntilRunning(std::vector<std::unique_ptr<test::StartedProcess>>& hosts, size_t remaining) {
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  for (;;) {
    size_t running = 0;
    for (auto& host : hosts) running += host->finished() ? 0 : 1;
    if (running <= remaining) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
}

TEST(Concurrency, OfTwentySimultaneousUpdatesForTwoCopiesExactlyOneProceeds) {
  HostHome home;
  const std::vector<std::string> origins{home.addCopy("copy-a"), home.addCopy("copy-b")};
  const std::vector<std::string> dirs{home / "copy-a", home / "copy-b"};
  const auto previous = test::snapshotTree(dirs[0]);
  test::ReleaseServer server;
  test::FixtureManifest next;
  next.version = "2.3.0";
  test::writeSignedRelease(server.root(), "2.3.0", test::zipExtension(next));
  // The one that gets the lock stays inside its download until every other one has answered.
  server.setBehaviour(test::archivePath, test::Behaviour{}.withHoldAfter(100));

  std::vector<std::unique_ptr<test::StartedProcess>> hosts;
  for (int i = 0; i < 20; ++i) {
    hosts.push_back(std::make_unique<test::StartedProcess>(
        std::vector<std::string>{MORVANE_TEST_EXE, origins[i % 2]}, home.request("update")));
  }
  const bool othersAnswered = waitUntilRunning(hosts, 1);
  server.releaseHeld();
  ASSERT_TRUE(othersAnswered);

  int busyCount = 0;
  std::vector<size_t> proceeded;
  for (size_t i = 0; i < hosts.size(); ++i) {
    const test::ProcessResult result = hosts[i]->wait();
    if (result.out == test::frame(busy))
      ++busyCount;
    else
      proceeded.push_back(i);
  }
  EXPECT_EQ(busyCount, 19);
  ASSERT_EQ(proceeded.size(), 1u);
  EXPECT_EQ(hosts[proceeded[0]]->wait().out, test::frame(updated));

  // The copy that proceeded holds the new release with one whole backup; the other is untouched.
  const size_t updatedCopy = proceeded[0] % 2;
  EXPECT_EQ(test::readWhole(dirs[updatedCopy] + "/manifest.json"), test::manifestJson(next));
  EXPECT_EQ(test::snapshotTree(dirs[1 - updatedCopy]), previous);
  const auto backups = test::backupEntries(home.path());
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(test::snapshotTree(home / backups[0]), previous);
  EXPECT_EQ(test::stagingEntries(home.path()), std::vector<std::string>{});
  EXPECT_TRUE(home.lockIsFree());
}

size_t runningCount(std::vector<std::unique_ptr<test::StartedProcess>>& processes) {
  return std::ranges::count_if(processes, [](auto& process) { return !process->finished(); });
}

TEST(Concurrency, InstallsBesideStatusRequestsOnlyEverShowWholeFiles) {
  HostHome home;
  test::writeExtension(home / "copy-a", test::FixtureManifest{});
  test::writeExtension(home / "copy-b", test::FixtureManifest{});
  auto install = [&home](const std::string& copy) {
    return std::make_unique<test::StartedProcess>(
        std::vector<std::string>{MORVANE_TEST_EXE, "install", "--extension-path", home / copy},
        home.request("install"));
  };
  ASSERT_EQ(install("copy-a")->wait().exitStatus, 0);
  const std::string originA = "chrome-extension://" + extensionID(home / "copy-a", "") + "/";
  const std::string helperCopy = home.supportDir() + "/morvane-updater";
  const std::string configPath = home.supportDir() + "/config.json";
  const std::string hostManifestPath =
      home /
      "Library/Application Support/Google/Chrome/NativeMessagingHosts/com.morvane.updater.json";

  // Four installs at a time, alternating between the copies, forty in all.
  constexpr int totalInstalls = 40;
  std::vector<std::unique_ptr<test::StartedProcess>> installs;
  auto topUp = [&] {
    while (installs.size() < totalInstalls && runningCount(installs) < 4)
      installs.push_back(install(installs.size() % 2 ? "copy-b" : "copy-a"));
  };
  int statusRuns = 0, fileReads = 0;
  do {
    topUp();
    // The browser starts the helper copy that the installs are replacing.
    test::ProcessResult status = test::runProcess({helperCopy, originA}, home.request("status"));
    EXPECT_EQ(status.out, test::frame(R"({"ok":true,"helper_version":"1.1.0","version":"2.2.0"})"));
    ++statusRuns;
    for (int i = 0; i < 50; ++i, ++fileReads) {
      auto config = decodeConfig(test::readWhole(configPath));
      ASSERT_TRUE(config.has_value()) << "a partial config.json";
      EXPECT_TRUE(config->contains(extensionID(home / "copy-a", "")));
      EXPECT_TRUE(json::decodeDocument(test::readWhole(hostManifestPath), {}, json::Mode::Lenient))
          << "a partial host manifest";
    }
  } while (installs.size() < totalInstalls || runningCount(installs) > 0);

  for (auto& run : installs) EXPECT_EQ(run->wait().exitStatus, 0);
  EXPECT_GT(statusRuns, 0);
  std::cout << "install beside status: " << statusRuns << " status requests and " << fileReads
            << " reads of config.json and the host manifest during " << totalInstalls
            << " installs\n";
}

}  // namespace
}  // namespace morvane
