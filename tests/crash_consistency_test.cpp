// An update killed with SIGKILL at any moment must leave the extension directory holding the whole
// previous release or the whole new one. The single moment it may be vacant is between the two
// renames of the swap; the backup then holds the whole previous release.
//
// MORVANE_CRASH_RUNS sets the number of kills (default 40); the figures in docs/HARDENING.md come
// from MORVANE_CRASH_RUNS=200.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "support/extension_fixture.h"
#include "support/host_home.h"
#include "support/release_server.h"

namespace morvane {
namespace {

using namespace std::chrono_literals;
using Tree = std::map<std::string, std::string>;
using test::HostHome;

// Each rename of the host is followed by this pause, so that kills can fall between the two
// renames of the swap at all.
constexpr auto renamePause = 20ms;

int killCount() {
  const char* runs = std::getenv("MORVANE_CRASH_RUNS");
  return runs && std::atoi(runs) > 0 ? std::atoi(runs) : 40;
}

test::ProcessOptions slowRenameUpdate(const HostHome& home) {
  test::ProcessOptions options = home.request("update");
  options.env["LD_PRELOAD"] = MORVANE_SLOW_RENAME;
  options.env["MORVANE_TEST_RENAME_PAUSE_MS"] = std::to_string(renamePause.count());
  // Under AddressSanitizer its runtime would refuse a library preloaded before it.
  const char* asan = std::getenv("ASAN_OPTIONS");
  options.env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
  return options;
}

// The backup directories that hold anything. An empty one is left when a kill falls between
// reserving the backup name and freeing it again.
std::vector<Tree> filledBackups(const HostHome& home) {
  std::vector<Tree> backups;
  for (const std::string& name : test::backupEntries(home.path())) {
    Tree tree = test::snapshotTree(home / name);
    if (!tree.empty()) backups.push_back(std::move(tree));
  }
  return backups;
}

struct Tally {
  int previous = 0;
  int vacant = 0;
  int updated = 0;
  int stagingLeft = 0;
  int finishedFirst = 0;  // the update had ended before the kill
};

class CrashConsistencyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::FixtureManifest next;
    next.version = "2.3.0";
    test::writeSignedRelease(server.root(), "2.3.0", test::zipExtension(next));
    HostHome home;
    home.addCopy("ext");
    previousTree = test::snapshotTree(home / "ext");
  }

  // Runs whole updates to learn how long one takes and what it leaves.
  std::chrono::milliseconds calibrate() {
    std::chrono::steady_clock::duration longest{};
    for (int i = 0; i < 3; ++i) {
      HostHome home;
      const std::string origin = home.addCopy("ext");
      const auto start = std::chrono::steady_clock::now();
      test::ProcessResult result =
          test::StartedProcess({MORVANE_TEST_EXE, origin}, slowRenameUpdate(home)).wait();
      longest = std::max(longest, std::chrono::steady_clock::now() - start);
      EXPECT_EQ(result.out, test::frame(R"({"ok":true,"helper_version":"1.1.0","version":"2.3.0",)"
                                        R"("updated":true})"));
      newTree = test::snapshotTree(home / "ext");
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(longest);
  }

  // Kills one update after the delay and checks what it left.
  void killAfter(std::chrono::microseconds delay, Tally& tally) {
    HostHome home;
    const std::string origin = home.addCopy("ext");
    test::StartedProcess host({MORVANE_TEST_EXE, origin}, slowRenameUpdate(home));
    std::this_thread::sleep_for(delay);
    host.kill(SIGKILL);
    tally.finishedFirst += host.wait().signal == SIGKILL ? 0 : 1;

    const std::vector<Tree> backups = filledBackups(home);
    if (!test::exists(home / "ext")) {
      ++tally.vacant;
      EXPECT_EQ(backups, std::vector<Tree>{previousTree}) << "vacant without a whole backup";
    } else if (const Tree tree = test::snapshotTree(home / "ext"); tree == newTree) {
      ++tally.updated;
      EXPECT_EQ(backups, std::vector<Tree>{previousTree});
    } else {
      ++tally.previous;
      EXPECT_EQ(tree, previousTree) << "neither the previous nor the new release";
      EXPECT_EQ(backups, std::vector<Tree>{});
    }
    tally.stagingLeft += test::stagingEntries(home.path()).empty() ? 0 : 1;
    EXPECT_TRUE(home.lockIsFree());
  }

  test::ReleaseServer server;
  Tree previousTree;
  Tree newTree;
};

TEST_F(CrashConsistencyTest, AKilledUpdateLeavesAWholeReleaseInPlaceOrInTheBackup) {
  const std::chrono::milliseconds whole = calibrate();
  ASSERT_NE(newTree, previousTree);
  const int kills = killCount();
  // Spread evenly from the start of the process to a little past the end of a whole update.
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(whole * 5 / 4);
  Tally tally;
  for (int i = 0; i < kills; ++i) {
    const auto delay = span * i / kills;
    SCOPED_TRACE("kill after " + std::to_string(delay.count()) + " us");
    killAfter(delay, tally);
  }
  std::cout << "crash consistency: " << kills << " kills over " << span.count() / 1000
            << " ms (a whole update took " << whole.count() << " ms): " << tally.previous
            << " left the previous release, " << tally.vacant
            << " fell between the renames (backup whole), " << tally.updated
            << " left the new release (" << tally.finishedFirst
            << " of them after the update had ended); " << tally.stagingLeft
            << " left a staging directory behind\n";
  EXPECT_EQ(tally.previous + tally.vacant + tally.updated, kills);
}

}  // namespace
}  // namespace morvane
