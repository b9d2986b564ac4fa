/*
 * Runs the test executable as a native messaging host to check how an "update" request is answered
 * and what it leaves on disk. Each test gets a temporary HOME holding an installed extension and a
 * config entry for its ID, sends one framed request and compares the framed reply byte for byte.
 * Tests that download start a ReleaseServer and place a signed release under its root. The lock
 * file, the last-update record, the backup entries and tree snapshots show whether anything
 * changed.
 */
#include "update_request.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

#include "config.h"
#include "extension_id.h"
#include "files.h"
#include "support/extension_fixture.h"
#include "support/process.h"
#include "support/release_server.h"
#include "support/temp_dir.h"

namespace morvane {
namespace {

using test::TempDir;

// Expected reply bodies. Each is compared after framing, so field order and spelling must match
// the program's output exactly.
const std::string busy = R"({"ok":false,"code":"busy","helper_version":"1.1.0"})";
const std::string updateFailed = R"({"ok":false,"code":"update_failed","helper_version":"1.1.0"})";
const std::string downloadFailed =
    R"({"ok":false,"code":"download_failed","helper_version":"1.1.0"})";

// The reply when nothing is applied; version carries the installed text.
std::string current(const std::string& version) {
  return R"({"ok":true,"helper_version":"1.1.0","version":")" + version + R"("})";
}
std::string updated(const std::string& version) {
  return R"({"ok":true,"helper_version":"1.1.0","version":")" + version + R"(","updated":true})";
}

test::FixtureManifest releaseManifest(const std::string& version) {
  test::FixtureManifest manifest;
  manifest.version = version;
  return manifest;
}

// A registered copy at version 2.2.0 under a temporary HOME, and host runs of the test build.
class UpdateRequestTest : public ::testing::Test {
 protected:
  // The extension ID is computed from the extension directory, and the origin built from it is
  // passed as the program's argument so the request matches the config entry.
  void SetUp() override {
    test::writeExtension(extensionDir, test::FixtureManifest{});
    std::filesystem::create_directories(supportDir);
    const std::string id = extensionID(extensionDir, "");
    origin = "chrome-extension://" + id + "/";
    test::writeFile(supportDir + "/config.json",
                    encodeConfig({{id, Target{extensionDir, "chrome"}}}));
  }

  // The framed response of one "update" request.
  std::string update() {
    // Only HOME is overridden, so the support directory and backups land inside the temporary
    // home; stderr and the exit status are not checked.
    test::ProcessOptions options;
    options.input = test::frame(R"({"action":"update"})");
    options.env["HOME"] = home.path();
    return test::runProcess({MORVANE_TEST_EXE, origin}, options).out;
  }

  TempDir home;
  const std::string extensionDir = home / "ext";
  const std::string supportDir = home / "Library/Application Support/MorvaneUpdater";
  const std::string lockPath = supportDir + "/update.lock";
  const std::string lastUpdatePath = supportDir + "/last-update.json";
  std::string origin;
};

TEST_F(UpdateRequestTest, AnUpdateWhileAnotherHoldsTheLockIsBusyAtOnce) {
  // The lock file exists beforehand with known contents and mode 0640, and this test holds an
  // exclusive lock on it. The program must answer busy without waiting, leaving the extension, the
  // file's contents and its mode unchanged.
  test::writeFile(lockPath, "from an earlier run");
  ::chmod(lockPath.c_str(), 0640);
  UniqueFd held(::open(lockPath.c_str(), O_RDWR));
  ASSERT_EQ(::flock(held.get(), LOCK_EX | LOCK_NB), 0);
  const auto before = test::snapshotTree(extensionDir);

  EXPECT_EQ(update(), test::frame(busy));
  EXPECT_EQ(test::snapshotTree(extensionDir), before);
  EXPECT_EQ(test::readWhole(lockPath), "from an earlier run");
  EXPECT_EQ(test::fileMode(lockPath), 0640u);
}

TEST_F(UpdateRequestTest, ALockFileThatCannotBeOpenedFailsTheUpdate) {
  // A directory at the lock path cannot be opened as the lock file, which gives update_failed.
  std::filesystem::create_directories(lockPath);
  EXPECT_EQ(update(), test::frame(updateFailed));
}

TEST_F(UpdateRequestTest, ADownloadFailureIsReportedAndTheLockReleased) {
  test::ReleaseServer server;
  // A 404 for the description makes the download fail. Afterwards the lock file has mode 0600, a
  // non-blocking lock on it succeeds, showing it was released, and no record exists.
  server.setBehaviour(test::descriptionPath, test::Behaviour{}.withStatus(404));

  EXPECT_EQ(update(), test::frame(downloadFailed));
  EXPECT_EQ(test::fileMode(lockPath), 0600u);
  UniqueFd lock(::open(lockPath.c_str(), O_RDWR));
  EXPECT_EQ(::flock(lock.get(), LOCK_EX | LOCK_NB), 0);
  EXPECT_FALSE(test::exists(lastUpdatePath));
}

TEST_F(UpdateRequestTest, ANewerReleaseIsAppliedAndRecordedThenFoundCurrent) {
  test::ReleaseServer server;
  const test::FixtureManifest staged = releaseManifest("2.3.0");
  test::writeSignedRelease(server.root(), "2.3.0", test::zipExtension(staged));
  const auto previous = test::snapshotTree(extensionDir);

  // 2.3.0 is newer than the installed 2.2.0, so the extension is replaced, the old copy becomes
  // exactly one backup under HOME, and backup, path and version are recorded in a file with mode
  // 0600.
  EXPECT_EQ(update(), test::frame(updated("2.3.0")));

  EXPECT_EQ(test::readWhole(extensionDir + "/manifest.json"), test::manifestJson(staged));
  const auto backups = test::backupEntries(home.path());
  ASSERT_EQ(backups.size(), 1u);
  const std::string backup = home / backups[0];
  EXPECT_EQ(test::snapshotTree(backup), previous);
  EXPECT_EQ(test::readWhole(lastUpdatePath),
            R"({"backup":")" + backup + R"(","path":")" + extensionDir + R"(","version":"2.3.0"})");
  EXPECT_EQ(test::fileMode(lastUpdatePath), 0600u);

  // The same release again: nothing to apply, nothing written.
  const auto afterUpdate = test::snapshotTree(home.path());
  EXPECT_EQ(update(), test::frame(current("2.3.0")));
  EXPECT_EQ(test::snapshotTree(home.path()), afterUpdate);
}

TEST_F(UpdateRequestTest, ReleasesThatAreNotNewerChangeNothing) {
  struct Case {
    std::string releaseVersion;
    std::string response;
  };
  // One server serves each case in turn, since writeSignedRelease overwrites the previous release;
  // in both cases the extension, backups and record stay untouched while the lock file remains.
  const std::vector<Case> cases{
      {"2.2.0.0", current("2.2.0")},  // equal, spelled differently: the installed text
      {"2.1.9", updateFailed},        // older: refused by the apply step
  };
  test::ReleaseServer server;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.releaseVersion);
    test::writeSignedRelease(server.root(), c.releaseVersion,
                             test::zipExtension(releaseManifest(c.releaseVersion)));
    const auto before = test::snapshotTree(extensionDir);

    EXPECT_EQ(update(), test::frame(c.response));
    EXPECT_EQ(test::snapshotTree(extensionDir), before);
    EXPECT_EQ(test::backupEntries(home.path()), std::vector<std::string>{});
    EXPECT_FALSE(test::exists(lastUpdatePath));
    EXPECT_TRUE(test::exists(lockPath));
  }
}

TEST_F(UpdateRequestTest, AnUnwritableRecordDoesNotUndoTheUpdate) {
  test::ReleaseServer server;
  const test::FixtureManifest staged = releaseManifest("2.3.0");
  test::writeSignedRelease(server.root(), "2.3.0", test::zipExtension(staged));
  // A directory at the record path makes the record unwritable; the reply still reports the
  // update, and the new manifest stays in place.
  std::filesystem::create_directories(lastUpdatePath);

  EXPECT_EQ(update(), test::frame(updated("2.3.0")));
  EXPECT_EQ(test::readWhole(extensionDir + "/manifest.json"), test::manifestJson(staged));
}

}  // namespace
}  // namespace morvane
