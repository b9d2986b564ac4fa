/*
 * Exercises applyArchive, which checks a release archive against its Release record and against
 * the installed copy, then swaps the staged copy into place through an injectable rename. A table
 * of refusals builds each archive from a FixtureManifest, either damaged or not, and expects one
 * error text while the installed tree stays unchanged and no staging or backup directory remains.
 * The success tests check the swapped tree, the backup of the previous copy and the file modes. A
 * counting rename wrapper drives the three-rename swap into each of its failure paths, and
 * separate tests pin systemRename's refusal to replace a directory and the rules for optional-host
 * wildcards.
 */
#include "apply.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

#include "codec.h"
#include "crypto.h"
#include "support/extension_fixture.h"
#include "support/temp_dir.h"

namespace morvane {
namespace {

using test::ArchiveFault;
using test::FixtureManifest;
using test::TempDir;
using test::ZipMember;

FixtureManifest installedManifest() {
  return FixtureManifest{};
}  // 2.2.0

// Differs from the installed manifest only in its version, so an unchanged release built from it
// passes the version check and each refusal comes from the one change its case makes.
FixtureManifest releaseManifest() {
  FixtureManifest manifest;
  manifest.version = "2.3.0";
  return manifest;
}

// The default archive of a Refusal: the fixture's own build with no fault.
std::string zipOf(const FixtureManifest& manifest) {
  return test::zipExtension(manifest);
}

// The release's members with one changed by hand after the fixture built them.
std::function<std::string(const FixtureManifest&)> zipChanged(
    std::function<void(std::vector<ZipMember>&)> change) {
  // The change is captured by value because the returned closure is stored in a Refusal and runs
  // later, after this call's parameter is gone.
  return [change](const FixtureManifest& manifest) {
    auto members = test::extensionMembers(manifest);
    change(members);
    return test::zipMembers(members);
  };
}

std::function<std::string(const FixtureManifest&)> zipWith(ArchiveFault fault) {
  return [fault](const FixtureManifest& manifest) { return test::zipExtension(manifest, fault); };
}

std::function<std::string(const FixtureManifest&)> zipPatched(
    std::function<void(std::string&)> patch) {
  // The patch works on the finished bytes, so it can change a declared size or CRC after the
  // fixture wrote consistent ones.
  return [patch](const FixtureManifest& manifest) {
    std::string zip = test::zipExtension(manifest);
    patch(zip);
    return zip;
  };
}

// The result of find is dereferenced unchecked, so callers must name a member that the fixture
// produces.
ZipMember& memberNamed(std::vector<ZipMember>& members, std::string_view name) {
  return *std::ranges::find(members, name, &ZipMember::name);
}

std::vector<std::string> wildcardHosts(int count) {
  std::vector<std::string> hosts;
  for (int i = 0; i < count; ++i) hosts.push_back("https://*.host" + std::to_string(i) + ".com/*");
  return hosts;
}

// One refused release: the installed copy, the copy in the archive, how the archive is built from
// it, and how the release triple differs from the archive's own.
struct Refusal {
  std::string label;
  std::string expected;
  // Each case starts from the default installed and release manifests and overrides only what it
  // tests.
  FixtureManifest live = installedManifest();
  FixtureManifest staged = releaseManifest();
  std::function<std::string(const FixtureManifest&)> archive = zipOf;
  // A no-op by default, so the release triple matches the archive exactly as releaseFor computed
  // it.
  std::function<void(Release&)> adjustRelease = [](Release&) {};
};

// The manifest is taken by value, so each call changes a fresh copy of the default.
FixtureManifest with(std::function<void(FixtureManifest&)> change,
                     FixtureManifest manifest = releaseManifest()) {
  change(manifest);
  return manifest;
}

std::vector<Refusal> refusals() {
  // Twelve members at 64 bytes take 768 bytes, so README.md gets 4194305 − 768 = 4193537 bytes and
  // the declared sizes sum to 4194305, one byte over 4 MiB.
  const std::string sumCrossing(4194305 - 12 * 64, 'r');
  return {
      {.label = "live copy not genuine",
       .expected = "invalid_target",
       .live = with([](auto& m) { m.name = "Another extension"; }, installedManifest())},
      {.label = "release at the installed version",
       .expected = "not_newer",
       .adjustRelease = [](Release& r) { r.Version = "2.2.0"; }},
      {.label = "release equal in another spelling",
       .expected = "not_newer",
       .adjustRelease = [](Release& r) { r.Version = "2.2"; }},
      {.label = "older release",
       .expected = "not_newer",
       .adjustRelease = [](Release& r) { r.Version = "2.1.99"; }},
      {.label = "size differs from the archive",
       .expected = "invalid_hash",
       .adjustRelease = [](Release& r) { r.Size += 1; }},
      {.label = "negative size",
       .expected = "invalid_hash",
       .adjustRelease = [](Release& r) { r.Size = -1; }},
      {.label = "archive over 4 MiB that matches its release",
       .expected = "invalid_hash",
       .archive = [](const FixtureManifest&) { return std::string(4194305, 'z'); }},
      {.label = "digest in upper case",
       .expected = "invalid_hash",
       .adjustRelease =
           [](Release& r) { std::ranges::transform(r.SHA256, r.SHA256.begin(), ::toupper); }},
      {.label = "digest of other data",
       .expected = "invalid_hash",
       .adjustRelease = [](Release& r) { r.SHA256 = encodeHexLower(sha256("other")); }},
      {.label = "empty archive with the digest of nothing",
       .expected = "invalid_archive",
       .archive = [](const FixtureManifest&) { return std::string(); }},
      {.label = "not a ZIP file",
       .expected = "invalid_archive",
       .archive = [](const FixtureManifest&) { return std::string("PK\x03\x04 but no more"); }},
      {.label = "extra entry",
       .expected = "unsafe_archive",
       .archive = zipWith(ArchiveFault::ExtraEntry)},
      {.label = "directory entry icons/",
       .expected = "unsafe_archive",
       .archive = zipWith(ArchiveFault::DirectoryEntry)},
      {.label = "same name twice",
       .expected = "unsafe_archive",
       .archive = zipWith(ArchiveFault::DuplicateName)},
      {.label = "symbolic link",
       .expected = "unsafe_archive",
       .archive = zipWith(ArchiveFault::SymlinkEntry)},
      {.label = "name differing in case",
       .expected = "unsafe_archive",
       .archive = zipChanged([](auto& ms) { memberNamed(ms, "README.md").name = "readme.md"; })},
      {.label = "name with a leading ./",
       .expected = "unsafe_archive",
       .archive = zipChanged([](auto& ms) { memberNamed(ms, "popup.js").name = "./popup.js"; })},
      {.label = "MS-DOS directory attribute",
       .expected = "unsafe_archive",
       .archive = zipChanged([](auto& ms) {
         // Host 0 makes the entry's MS-DOS attribute byte decide its type, and 0x10 marks a
         // directory there, even though the member carries file data.
         memberNamed(ms, "popup.css").hostSystem = 0;
         memberNamed(ms, "popup.css").externalAttributes = 0x10;
       })},
      {.label = "member inflating past its declared size",
       .expected = "unsafe_archive",
       .archive =
           zipPatched([](std::string& zip) { test::patchDeclaredSize(zip, "popup.js", 5); })},
      {.label = "member ending short of its declared size",
       .expected = "unsafe_archive",
       .archive =
           zipPatched([](std::string& zip) { test::patchDeclaredSize(zip, "popup.js", 5000); })},
      {.label = "stored member longer than declared",
       .expected = "unsafe_archive",
       .archive =
           [](const FixtureManifest& manifest) {
             auto members = test::extensionMembers(manifest);
             // Stored rather than deflated, so the over-length check must hold for raw data and
             // not only for inflation.
             memberNamed(members, "popup.js").deflate = false;
             std::string zip = test::zipMembers(members);
             test::patchDeclaredSize(zip, "popup.js", 5);
             return zip;
           }},
      {.label = "CRC-32 mismatch",
       .expected = "unsafe_archive",
       .archive = zipPatched([](std::string& zip) { test::patchCrc(zip, "content.js", 0x1234); })},
      {.label = "declared sizes summing to one byte over 4 MiB",
       .expected = "unsafe_archive",
       .archive = zipChanged([sumCrossing](auto& ms) {
         // Every member is set to 64 bytes so the total is exactly known before README.md takes
         // the remainder.
         for (ZipMember& m : ms) m.data = std::string(64, 'm');
         memberNamed(ms, "README.md").data = sumCrossing;
       })},
      {.label = "other compression method",
       .expected = "Compression method not supported",
       .archive = zipWith(ArchiveFault::OtherMethod)},
      {.label = "a listed file missing",
       .expected = "incomplete_archive",
       .archive = zipWith(ArchiveFault::MissingMember)},
      {.label = "staged name changed", .expected = "identity_changed", .staged = with([](auto& m) {
                                                                         m.name = "Morvane";
                                                                       })},
      {.label = "staged second host permission",
       .expected = "identity_changed",
       .staged = with([](auto& m) { m.hostPermissions.push_back("https://example.com/*"); })},
      {.label = "staged version spelled differently from the release",
       .expected = "identity_changed",
       .staged = with([](auto& m) { m.version = "2.3"; }),
       .adjustRelease = [](Release& r) { r.Version = "2.3.0"; }},
      {.label = "key added", .expected = "identity_changed", .staged = with([](auto& m) {
                                                               m.key = "QUJD";
                                                             })},
      {.label = "key dropped",
       .expected = "identity_changed",
       .live = with([](auto& m) { m.key = "QUJD"; }, installedManifest())},
      {.label = "key changed",
       .expected = "identity_changed",
       .live = with([](auto& m) { m.key = "QUJD"; }, installedManifest()),
       .staged = with([](auto& m) { m.key = "QUJE"; })},
      {.label = "no permissions", .expected = "permissions_changed", .staged = with([](auto& m) {
                                                                       m.permissions.clear();
                                                                     })},
      {.label = "nativeMessaging dropped",
       .expected = "permissions_changed",
       .staged = with([](auto& m) {
         // Only nativeMessaging is missing, and that alone is enough for the policy to refuse.
         m.permissions = {"storage", "cookies"};
       })},
      {.label = "permission outside the allowed four",
       .expected = "permissions_changed",
       .staged = with([](auto& m) { m.permissions.push_back("tabs"); })},
      {.label = "live optional host dropped",
       .expected = "permissions_changed",
       .live = with([](auto& m) { m.optionalHostPermissions = {"https://*.example.com/*"}; },
                    installedManifest())},
      {.label = "65 optional hosts",
       .expected = "permissions_changed",
       .staged = with([](auto& m) { m.optionalHostPermissions = wildcardHosts(65); })},
  };
}

class ApplyTest : public ::testing::Test {
 protected:
  TempDir root;
  // Declared after root, so root is built first; backups and staging directories then land in
  // root, where the tests look for them.
  const std::string extensionDir = root / "ext";
};

// The umask can only be read by setting it, so the old value is put back at once.
mode_t currentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

TEST(ApplyArchive, RefusedReleasesChangeNothingAndLeaveNothingBehind) {
  for (const Refusal& refusal : refusals()) {
    SCOPED_TRACE(refusal.label);
    // A fresh directory for each case, so a leftover from one case cannot pass or fail another.
    TempDir dir;
    const std::string extensionDir = dir / "ext";
    test::writeExtension(extensionDir, refusal.live);
    const auto before = test::snapshotTree(extensionDir);
    const std::string archive = refusal.archive(refusal.staged);
    // releaseFor builds a triple that matches the archive; adjustRelease then breaks it where the
    // case needs that.
    Release release = test::releaseFor(archive, refusal.staged.version);
    refusal.adjustRelease(release);

    ApplyOutcome outcome = applyArchive(extensionDir, archive, systemRename, release);

    // A success is turned into the text "accepted", so an unexpected acceptance shows up as a
    // mismatch instead of calling error() on a success.
    EXPECT_EQ(outcome.status ? "accepted" : outcome.status.error().text, refusal.expected);
    EXPECT_EQ(outcome.backupPath, "");
    EXPECT_EQ(test::snapshotTree(extensionDir), before);
    EXPECT_EQ(test::stagingEntries(dir.path()), std::vector<std::string>{});
    EXPECT_EQ(test::backupEntries(dir.path()), std::vector<std::string>{});
  }
}

TEST_F(ApplyTest, SuccessSwapsInTheReleaseAndKeepsThePreviousCopyWhole) {
  FixtureManifest live = installedManifest();
  live.optionalHostPermissions = {"https://*.example.com/*"};
  test::writeExtension(extensionDir, live);
  // A file that no manifest lists, which shows that the backup is the whole previous directory and
  // not only the extension's files.
  test::writeFile(extensionDir + "/user-notes.txt", "kept in the backup");
  const auto previous = test::snapshotTree(extensionDir);

  // Within the policy: permissions repeated and changed among the four, hosts added up to 64.
  FixtureManifest staged = releaseManifest();
  // Repeated permissions are accepted, while repeated optional hosts are refused (see
  // OptionalHostsCompatible).
  staged.permissions = {"cookies", "cookies", "scripting", "nativeMessaging"};
  // 63 wildcards plus the live host make 64, the highest count accepted; the live host must stay
  // because every live host has to be kept.
  staged.optionalHostPermissions = wildcardHosts(63);
  staged.optionalHostPermissions.push_back("https://*.example.com/*");
  const std::string archive = test::zipExtension(staged);

  ApplyOutcome outcome =
      applyArchive(extensionDir, archive, systemRename, test::releaseFor(archive, "2.3.0"));

  ASSERT_TRUE(outcome.status) << outcome.status.error().text;
  EXPECT_TRUE(outcome.backupPath.starts_with(root.path() + "/.morvane-backup-"))
      << outcome.backupPath;
  EXPECT_EQ(test::snapshotTree(outcome.backupPath), previous);
  // The snapshot lists directories with empty content; icons/ appears even though the archive can
  // carry no directory entry.
  std::map<std::string, std::string> expected{{"icons/", ""}};
  for (const ZipMember& member : test::extensionMembers(staged))
    expected[member.name] = member.data;
  EXPECT_EQ(test::snapshotTree(extensionDir), expected);
  // The top directory is exactly 0700 whatever the umask, while the inner directory and the files
  // follow it: with umask 022, icons is 0700 and popup.js 0644; with umask 077, popup.js is 0600.
  EXPECT_EQ(test::fileMode(extensionDir), 0700u);
  EXPECT_EQ(test::fileMode(extensionDir + "/icons"), 0700u & ~currentUmask());
  EXPECT_EQ(test::fileMode(extensionDir + "/popup.js"), 0644u & ~currentUmask());
  EXPECT_EQ(test::stagingEntries(root.path()), std::vector<std::string>{});
}

TEST_F(ApplyTest, EachSuccessfulUpdateLeavesOneMoreBackup) {
  test::writeExtension(extensionDir, installedManifest());
  std::set<std::string> backups;
  // The second release is compared with 2.3.0, which the first one installed; "2.4" is newer than
  // that.
  for (const char* version : {"2.3.0", "2.4"}) {
    FixtureManifest staged = releaseManifest();
    staged.version = version;
    const std::string archive = test::zipExtension(staged);
    ApplyOutcome outcome =
        applyArchive(extensionDir, archive, systemRename, test::releaseFor(archive, version));
    ASSERT_TRUE(outcome.status) << outcome.status.error().text;
    // Removes root's path and its slash, leaving the bare backup name; the set then holds two
    // entries only if the two names differ.
    backups.insert(outcome.backupPath.substr(root.path().size() + 1));
  }
  EXPECT_EQ(test::backupEntries(root.path()),
            std::vector<std::string>(backups.begin(), backups.end()));
  EXPECT_EQ(backups.size(), 2u);
}

TEST_F(ApplyTest, AMemberOfExactlyTheLimitPasses) {
  test::writeExtension(extensionDir, installedManifest());
  auto members = test::extensionMembers(releaseManifest());
  uint64_t others = 0;
  for (const ZipMember& m : members)
    if (m.name != "README.md") others += m.data.size();
  // The members then sum to exactly 4194304 bytes; for example, if the others take 3000 bytes,
  // README.md gets 4191304. The refusal table shows that one byte more is refused.
  memberNamed(members, "README.md").data = std::string(4194304 - others, 'r');
  const std::string archive = test::zipMembers(members);

  ApplyOutcome outcome =
      applyArchive(extensionDir, archive, systemRename, test::releaseFor(archive, "2.3.0"));

  ASSERT_TRUE(outcome.status) << outcome.status.error().text;
  EXPECT_EQ(test::readWhole(extensionDir + "/README.md").size(), 4194304 - others);
}

// What each path holds after the swap, when some of the three renames fail.
struct SwapCase {
  std::string label;
  std::set<int> failingCalls;  // 1: live to backup, 2: staged into place, 3: backup back
  std::string expected;        // empty: success
  // The extension path holds the staged release.
  bool extensionIsNew;
  // The extension path holds the previous copy, unchanged.
  bool extensionIsOld;
  // The outcome reports the backup path, and that path still holds the previous copy.
  bool backupReturned;
};

TEST_F(ApplyTest, SwapOutcomesThroughFailingRenames) {
  // Failing calls 2 and 3 leave no extension at all: the previous copy stays at the backup path,
  // which is returned so it can be restored. A failure of the first rename passes the rename's own
  // text through.
  const std::vector<SwapCase> cases{
      {"success", {}, "", true, false, true},
      {"first rename fails", {1}, "injected failure", false, true, false},
      {"staged copy cannot be moved in", {2}, "replace_failed", false, true, false},
      {"nor can the previous copy be moved back", {2, 3}, "restore_required", false, false, true},
  };
  const FixtureManifest staged = releaseManifest();
  const std::string archive = test::zipExtension(staged);
  const Release release = test::releaseFor(archive, "2.3.0");
  for (const SwapCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::string extension = dir / "ext";
    test::writeExtension(extension, installedManifest());
    const auto previous = test::snapshotTree(extension);
    std::vector<std::pair<std::string, std::string>> calls;
    // Calls are counted from 1, so the size after emplace_back is the number of the current call.
    RenameOperation rename = [&](const std::string& from, const std::string& to) -> Status {
      calls.emplace_back(from, to);
      if (c.failingCalls.contains(static_cast<int>(calls.size()))) return fail("injected failure");
      return systemRename(from, to);
    };

    ApplyOutcome outcome = applyArchive(extension, archive, rename, release);

    if (c.expected.empty())
      ASSERT_TRUE(outcome.status) << outcome.status.error().text;
    else
      EXPECT_EQ(outcome.status.error().text, c.expected);
    ASSERT_GE(calls.size(), 1u);
    // The first call is always the move of the live copy to the backup path, so its destination is
    // the backup that later calls and checks refer to.
    const std::string backup = calls[0].second;
    EXPECT_EQ(calls[0].first, extension);
    EXPECT_TRUE(backup.starts_with(dir / ".morvane-backup-")) << backup;
    if (calls.size() >= 2) {
      EXPECT_TRUE(calls[1].first.starts_with(dir / ".morvane-stage-")) << calls[1].first;
      EXPECT_EQ(calls[1].second, extension);
    }
    if (calls.size() == 3) {
      EXPECT_EQ(calls[2], std::make_pair(backup, extension));
    }
    EXPECT_EQ(outcome.backupPath, c.backupReturned ? backup : "");

    EXPECT_EQ(test::exists(extension), c.extensionIsNew || c.extensionIsOld);
    if (c.extensionIsOld) {
      EXPECT_EQ(test::snapshotTree(extension), previous);
    }
    if (c.extensionIsNew) {
      EXPECT_EQ(test::readWhole(extension + "/manifest.json"), test::manifestJson(staged));
    }
    if (c.backupReturned)
      EXPECT_EQ(test::snapshotTree(backup), previous);
    else
      EXPECT_FALSE(test::exists(backup));
    // The staging directory is gone in every case, including after the staged copy failed to move
    // in.
    EXPECT_EQ(test::stagingEntries(dir.path()), std::vector<std::string>{});
  }
}

TEST(SystemRename, MovesToAFreeNameButNeverOntoADirectory) {
  TempDir dir;
  test::writeFile(dir / "a/file", "a");
  std::filesystem::create_directory(dir / "empty");

  // An empty directory is refused with EEXIST, while rename(2) on its own would replace an empty
  // directory.
  Status ontoDirectory = systemRename(dir / "a", dir / "empty");
  ASSERT_FALSE(ontoDirectory);
  EXPECT_EQ(ontoDirectory.error().sysErrno, EEXIST);
  EXPECT_TRUE(test::exists(dir / "a/file"));
  EXPECT_TRUE(test::exists(dir / "empty"));

  // Renaming a directory onto itself succeeds and changes nothing.
  EXPECT_TRUE(systemRename(dir / "a", dir / "a"));  // the same directory
  EXPECT_TRUE(systemRename(dir / "a", dir / "b"));
  EXPECT_EQ(test::readWhole(dir / "b/file"), "a");

  test::writeFile(dir / "new", "new");
  test::writeFile(dir / "old", "old");
  EXPECT_TRUE(systemRename(dir / "new", dir / "old"));  // a file is replaced
  EXPECT_EQ(test::readWhole(dir / "old"), "new");
}

TEST(OptionalHostsCompatible, KeepsEveryLiveHostAndAcceptsOnlyWellFormedWildcards) {
  // 63 characters is the longest label accepted and 64 is refused.
  const std::string label63(63, 'a'), label64(64, 'a');
  struct Case {
    std::vector<std::string> live, staged;
    bool compatible;
  };
  const std::vector<Case> cases{
      {{}, {}, true},
      {{"https://*.example.com/*"}, {"https://*.example.com/*", "https://*.new.org/*"}, true},
      {{"https://*.example.com/*"}, {"https://*.other.com/*"}, false},
      {{}, {"https://*.a.com/*", "https://*.a.com/*"}, false},
      {{}, wildcardHosts(64), true},
      {{}, wildcardHosts(65), false},
      {{}, {"https://*.sub.a-b.c0.example/*"}, true},
      {{}, {"https://*." + label63 + ".com/*"}, true},
      {{}, {"https://*." + label64 + ".com/*"}, false},
      {{}, {"https://*.com/*"}, false},
      {{}, {"https://example.com/*"}, false},
      {{}, {"https://*.Example.com/*"}, false},
      {{}, {"https://*.example.com:443/*"}, false},
      {{}, {"https://*.example.com/path"}, false},
      {{}, {"https://*.example.com/*\n"}, false},
      {{}, {"http://*.example.com/*"}, false},
      {{}, {"https://*.-a.com/*"}, false},
      {{}, {"https://*.a-.com/*"}, false},
      {{"not a pattern"}, {"not a pattern"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.staged));
    EXPECT_EQ(optionalHostsCompatible(c.live, c.staged), c.compatible);
  }
}

}  // namespace
}  // namespace morvane
