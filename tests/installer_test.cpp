// The install command as users run it: the test executable with a temporary HOME.
#include "installer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "extension_id.h"
#include "paths.h"
#include "support/extension_fixture.h"
#include "support/process.h"
#include "support/release_server.h"
#include "support/temp_dir.h"

namespace morvane {
namespace {

using test::TempDir;

// A genuine copy at this version, keyed when the key is not empty.
void writeCopy(const std::string& dir, std::string version = "2.2.0", std::string key = "") {
  // Writes the fixture extension files into dir; the installer recognises such a directory as a
  // Morvane copy.
  test::FixtureManifest manifest;
  manifest.version = std::move(version);
  manifest.key = std::move(key);
  test::writeExtension(dir, manifest);
}

constexpr std::string_view appSupport = "Library/Application Support";
// Support directory below HOME where the helper binary and config.json are placed.
const std::string helperDir = "Library/Application Support/MorvaneUpdater";
// Chrome's native messaging host manifest for the helper; the Edge one below differs only in its
// browser directory.
const std::string chromeHosts =
    "Library/Application Support/Google/Chrome/NativeMessagingHosts/com.morvane.updater.json";
const std::string edgeHosts =
    "Library/Application Support/Microsoft Edge/NativeMessagingHosts/com.morvane.updater.json";

// Flag help exactly as the installer prints it on stderr for a flag error or -help.
const std::string usage =
    "Usage of install:\n"
    "  -browser string\n"
    "    \tchrome or edge (default \"chrome\")\n"
    "  -extension-path string\n"
    "    \tExisting Morvane extension directory\n";

// Printed on stdout once for each copy upgraded from the signed release, ahead of the completion
// line.
const std::string upgradedLine = "已更新旧扩展：请在扩展管理页点击 Morvane 的重新加载图标一次。\n";

// Completion line; count is the number of entries in the whole configuration, not just the copies
// found in this run.
std::string completed(int count) {
  return "安装完成，已连接 " + std::to_string(count) +
         " 个 Morvane 扩展。回到网页点击「重新检测」。\n";
}

// A missing home stands for an unset HOME, and an empty string for an empty one; the install
// subcommand is put ahead of the given arguments.
test::ProcessResult runInstall(std::optional<std::string> home, std::vector<std::string> args,
                               const std::string& workingDirectory = "") {
  std::vector<std::string> argv = {MORVANE_TEST_EXE, "install"};
  argv.insert(argv.end(), args.begin(), args.end());
  test::ProcessOptions options;
  options.env["HOME"] = std::move(home);
  options.workingDirectory = workingDirectory;
  return test::runProcess(argv, options);
}

// One config.json entry as the installer lays it out.
std::string configEntry(const std::string& id, const std::string& path,
                        const std::string& browser) {
  // Four-space indentation matches entries nested under "targets" in encodeConfig's output;
  // callers join entries with ",\n".
  return "    \"" + id + "\": {\n      \"path\": \"" + path + "\",\n      \"browser\": \"" +
         browser + "\"\n    }";
}

// IDs must be passed already sorted; each becomes an origin with the trailing slash, and the keys
// appear in alphabetical order.
std::string hostManifest(const std::string& helper, const std::vector<std::string>& sortedIDs) {
  std::string origins;
  for (const std::string& id : sortedIDs) {
    origins += origins.empty() ? "\n" : ",\n";
    origins += "    \"chrome-extension://" + id + "/\"";
  }
  return "{\n  \"allowed_origins\": [" + origins +
         "\n  ],\n  \"description\": \"Morvane extension updater\",\n  \"name\": "
         "\"com.morvane.updater\",\n  \"path\": \"" +
         helper + "\",\n  \"type\": \"stdio\"\n}";
}

// One refused invocation: its arguments, an optional config.json stored beforehand, and the exact
// stderr expected.
struct FailureCase {
  std::string name;
  std::vector<std::string> args;
  std::optional<std::string> storedConfig;  // config.json before the run
  std::string failure = {};
  std::string printedBefore = {};  // what the flag parser prints ahead of the failure line
  bool unsetHome = false;
  // Relative to the test root, so the stored config lands in this home; unsetHome overrides it.
  std::string home = "home";  // below the test directory; "" for an empty HOME
};

// Each refused run exits 1, prints nothing on stdout, and leaves every file under the test root
// exactly as it was.
TEST(Install, FailuresChangeNothing) {
  const FailureCase cases[] = {
      {"undefined flag",
       {"--x"},
       {},
       "flag provided but not defined: -x",
       "flag provided but not defined: -x\n" + usage},
      {"flag without value",
       {"--extension-path"},
       {},
       "flag needs an argument: -extension-path",
       "flag needs an argument: -extension-path\n" + usage},
      {"help", {"-help"}, {}, "flag: help requested", usage},
      {"other browser", {"--browser", "firefox"}, {}, "仅支持 Chrome / Edge"},
      {"browser in capitals",
       {"--browser=Chrome", "--extension-path=/x"},
       {},
       "仅支持 Chrome / Edge"},
      {"no home", {}, {}, "$HOME is not defined", "", true},
      {"empty home", {}, {}, "$HOME is not defined", "", false, ""},
      {"config not JSON", {}, "{\"targets\":", "现有助手配置无法读取"},
      {"config with unknown key", {}, R"({"targets": {}, "extra": 1})", "现有助手配置无法读取"},
      {"nothing found",
       {"install-me", "--extension-path=copies/valid"},
       {},
       "未找到扩展。请将已安装的 Morvane 扩展原文件夹拖到安装命令后，或使用 install "
       "--extension-path 路径"},
      {"not the extension",
       {"--extension-path", "copies/other"},
       {},
       "请选择已安装的 Morvane 扩展原目录"},
      {"missing directory",
       {"--extension-path", "copies/none"},
       {},
       "请选择已安装的 Morvane 扩展原目录"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    // The home exists in every case, so a failure comes from the arguments or the config, not from
    // a missing directory.
    std::filesystem::create_directory(root / "home");
    // A valid copy is present in every case, so the "nothing found" case fails despite a usable
    // copy being on disk.
    writeCopy(root / "copies/valid");
    test::writeFile(root / "copies/other/manifest.json", R"({"name": "Other"})");
    if (c.storedConfig)
      test::writeFile(root / ("home/" + helperDir + "/config.json"), *c.storedConfig);
    const auto before = test::snapshotTree(root.path());

    std::optional<std::string> home;
    // Empty c.home gives an empty HOME; otherwise HOME is made absolute below the test root.
    if (!c.unsetHome) home = c.home.empty() ? "" : root / c.home;
    test::ProcessResult result = runInstall(home, c.args, root.path());
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    // Flag parser output first, then one failure line with the fixed prefix.
    EXPECT_EQ(result.err, c.printedBefore + "安装未完成： " + c.failure + "\n");
    EXPECT_EQ(test::snapshotTree(root.path()), before);
  }
}

TEST(Install, RecordsCopiesFoundInBothBrowsers) {
  TempDir root;
  const std::string home = root / "home";
  const std::string chromeCopy =
      home + "/Library/Application Support/Google/Chrome/Default/UnpackedExtensions/copy";
  // The Edge profile directory starts with a dot and still gets searched.
  const std::string edgeCopy =
      home + "/Library/Application Support/Microsoft Edge/.Profile 3/UnpackedExtensions/copy";
  // Version 2.2 is at the upgrade threshold and 10.0 above it, so versions are compared by number:
  // as text "10.0" would sort below "2.2".
  writeCopy(chromeCopy, "2.2");  // at the threshold and above: nothing to upgrade
  writeCopy(edgeCopy, "10.0");
  const std::string chromeID = extensionID(chromeCopy, "");
  const std::string edgeID = extensionID(edgeCopy, "");

  test::ProcessResult result = runInstall(home, {});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, completed(2));

  const std::string helper = home + "/" + helperDir + "/morvane-updater";
  std::map<std::string, std::string> entries = {
      {chromeID, configEntry(chromeID, chromeCopy, "chrome")},
      {edgeID, configEntry(edgeID, edgeCopy, "edge")}};
  // The map orders the two IDs, and config.json lists them in the same sorted order.
  EXPECT_EQ(test::readWhole(home + "/" + helperDir + "/config.json"),
            "{\n  \"targets\": {\n" + entries.begin()->second + ",\n" + entries.rbegin()->second +
                "\n  }\n}");
  // Each browser's host manifest admits only the copies recorded for that browser.
  EXPECT_EQ(test::readWhole(home + "/" + chromeHosts), hostManifest(helper, {chromeID}));
  EXPECT_EQ(test::readWhole(home + "/" + edgeHosts), hostManifest(helper, {edgeID}));
  // The helper installed is a byte-for-byte copy of the executable that ran the install.
  EXPECT_EQ(test::readWhole(helper), test::readWhole(MORVANE_TEST_EXE));

  // The helper directory and the files holding paths and origins are private to the user; only the
  // helper is executable by others.
  EXPECT_EQ(test::fileMode(home + "/" + helperDir), 0700u);
  EXPECT_EQ(test::fileMode(helper), 0755u);
  EXPECT_EQ(test::fileMode(home + "/" + helperDir + "/config.json"), 0600u);
  EXPECT_EQ(test::fileMode(home + "/" + chromeHosts), 0600u);
  EXPECT_EQ(test::fileMode(home + "/" + edgeHosts), 0600u);
}

TEST(Install, ExplicitRelativePathIsRecordedForTheGivenBrowser) {
  TempDir root;
  const std::string home = root / "home";
  writeCopy(root / "work/copy");
  test::ProcessResult result =
      runInstall(home, {"--extension-path", "./work/../work/copy/", "--browser=edge"}, root.path());
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, completed(1));

  // The ID comes from the cleaned absolute path; deriving it from the text as typed would give a
  // different ID.
  const std::string id = extensionID(root / "work/copy", "");
  EXPECT_EQ(test::readWhole(home + "/" + helperDir + "/config.json"),
            "{\n  \"targets\": {\n" + configEntry(id, root / "work/copy", "edge") + "\n  }\n}");
  EXPECT_EQ(test::readWhole(home + "/" + edgeHosts),
            hostManifest(home + "/" + helperDir + "/morvane-updater", {id}));
  // Choosing Edge leaves Chrome's directory untouched; nothing is created for a browser that was
  // not asked for.
  EXPECT_FALSE(test::exists(home + "/Library/Application Support/Google"));
}

// A later run adds to what earlier runs recorded, counts the whole configuration and keeps
// registering entries whose directories are gone.
TEST(Install, LaterRunsMergeWithTheStoredConfiguration) {
  TempDir root;
  const std::string home = root / "home";
  const std::string keptChrome = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
  const std::string keptEdge = "pppppppppppppppppppppppppppppppp";
  // Two entries whose directories do not exist; a later run must keep them rather than drop them.
  test::writeFile(home + "/" + helperDir + "/config.json",
                  R"({"targets":{")" + keptChrome + R"(":{"path":"/gone/a","browser":"chrome"},")" +
                      keptEdge + R"(":{"path":"/gone/b","browser":"edge"}}})");
  writeCopy(root / "copy");
  const std::string id = extensionID(root / "copy", "");

  // Running twice gives the same count both times, so reinstalling a recorded copy does not add a
  // second entry.
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    test::ProcessResult result = runInstall(home, {"--extension-path", root / "copy"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, completed(3));
  }
  const std::string helper = home + "/" + helperDir + "/morvane-updater";
  // The stored Chrome entry and the new copy share Chrome's manifest; "aaaa..." sorts before any
  // other ID made of a to p.
  EXPECT_EQ(test::readWhole(home + "/" + chromeHosts), hostManifest(helper, {keptChrome, id}));
  EXPECT_EQ(test::readWhole(home + "/" + edgeHosts), hostManifest(helper, {keptEdge}));
  // Entries sort by ID regardless of browser: the all-a ID, then the new copy's ID, then the all-p
  // ID.
  EXPECT_EQ(test::readWhole(home + "/" + helperDir + "/config.json"),
            "{\n  \"targets\": {\n" + configEntry(keptChrome, "/gone/a", "chrome") + ",\n" +
                configEntry(id, root / "copy", "chrome") + ",\n" +
                configEntry(keptEdge, "/gone/b", "edge") + "\n  }\n}");
}

TEST(Install, StoredConfigurationsWithoutTargetsCountAsEmpty) {
  // A stored file with no targets, a null targets member or a top-level null is read as empty, so
  // only the new copy is counted.
  for (std::string stored : {"{}", R"({"targets": null})", "null"}) {
    SCOPED_TRACE(stored);
    TempDir root;
    const std::string home = root / "home";
    test::writeFile(home + "/" + helperDir + "/config.json", stored);
    writeCopy(root / "copy");
    test::ProcessResult result = runInstall(home, {"--extension-path", root / "copy"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, completed(1));
  }
}

// The same keyed copy loaded in both browsers has one ID: one entry, counted once, registered
// with one browser only.
TEST(Install, OneEntryForTheSameIDInBothBrowsers) {
  TempDir root;
  const std::string home = root / "home";
  const std::string data = home + "/Library/Application Support";
  // Both copies carry the same key, so their IDs match even though their paths differ.
  writeCopy(data + "/Google/Chrome/Default/UnpackedExtensions/keyed", "2.3.0", "QUJD");
  writeCopy(data + "/Microsoft Edge/Default/UnpackedExtensions/keyed", "2.3.0", "QUJD");
  test::ProcessResult result = runInstall(home, {});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, completed(1));
  // Exactly one of the two host manifests is written; the test does not fix which browser keeps
  // the entry.
  EXPECT_NE(test::exists(home + "/" + chromeHosts), test::exists(home + "/" + edgeHosts));
}

// A home directory is a name, not a pattern: "*" and "[x]" in it neither widen the search to a
// sibling that the pattern would match nor hide the home's own copy.
TEST(Install, PatternCharactersInTheHomeDirectory) {
  TempDir root;
  // The home name holds "*" and "[x]"; the sibling "hzx" would match it if it were taken as a
  // pattern.
  const std::string home = root / "h*[x]";
  const std::string own =
      home + "/Library/Application Support/Google/Chrome/Default/UnpackedExtensions/own";
  writeCopy(own);
  writeCopy(root /
            "hzx/Library/Application Support/Google/Chrome/Default/UnpackedExtensions/other");

  test::ProcessResult result = runInstall(home, {});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  // Only the home's own copy is counted; the sibling's copy is not picked up.
  EXPECT_EQ(result.out, completed(1));
  const std::string id = extensionID(own, "");
  EXPECT_EQ(test::readWhole(home + "/" + helperDir + "/config.json"),
            "{\n  \"targets\": {\n" + configEntry(id, own, "chrome") + "\n  }\n}");
}

// Copies below 2.2.0 are brought to the signed release, each with its own download, and recorded
// under the ID they had before; copies at or above it are left as they are.
TEST(Install, LegacyCopiesAreUpgradedFromTheSignedRelease) {
  test::ReleaseServer server;
  test::FixtureManifest release;
  release.version = "2.3.0";
  // An unkeyed release, so an upgraded copy keeps its path-derived ID.
  test::writeSignedRelease(server.root(), "2.3.0", test::zipExtension(release));

  TempDir root;
  const std::string home = root / "home";
  const std::string data = home + "/Library/Application Support";
  const std::string chromeLegacy = data + "/Google/Chrome/Default/UnpackedExtensions/old";
  const std::string edgeLegacy = data + "/Microsoft Edge/Default/UnpackedExtensions/old";
  const std::string current = data + "/Google/Chrome/Profile 1/UnpackedExtensions/current";
  writeCopy(chromeLegacy, "2.1.9");
  writeCopy(edgeLegacy, "2.1");
  // Exactly at 2.2.0 is not below the threshold, so this copy must be left alone.
  writeCopy(current, "2.2.0");
  const auto currentBefore = test::snapshotTree(current);

  test::ProcessResult result = runInstall(home, {});
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, upgradedLine + upgradedLine + completed(3));
  // Each legacy copy fetches the description and then the archive on its own; no download is
  // shared between the two.
  EXPECT_EQ(server.requestedPaths(),
            (std::vector<std::string>{
                std::string(test::descriptionPath), std::string(test::archivePath),
                std::string(test::descriptionPath), std::string(test::archivePath)}));

  for (const std::string& upgraded : {chromeLegacy, edgeLegacy}) {
    EXPECT_EQ(test::readWhole(upgraded + "/manifest.json"), test::manifestJson(release));
    // Each upgrade leaves a single backup entry in the copy's parent directory.
    EXPECT_EQ(test::backupEntries(directoryPart(upgraded)).size(), 1u);
  }
  EXPECT_EQ(test::snapshotTree(current), currentBefore);

  const std::string helper = home + "/" + helperDir + "/morvane-updater";
  // IDs come from the paths the copies had before the upgrade; the copy that was already current
  // shares Chrome's manifest with the upgraded one.
  std::vector<std::string> chromeIDs = {extensionID(chromeLegacy, ""), extensionID(current, "")};
  std::ranges::sort(chromeIDs);
  EXPECT_EQ(test::readWhole(home + "/" + chromeHosts), hostManifest(helper, chromeIDs));
  EXPECT_EQ(test::readWhole(home + "/" + edgeHosts),
            hostManifest(helper, {extensionID(edgeLegacy, "")}));
}

// A failed upgrade stops the installation before anything is recorded; the copy keeps its files.
TEST(Install, AFailedUpgradeStopsTheInstallation) {
  struct Case {
    std::string name;
    bool descriptionMissing;
    // The release carries a key, so its ID would differ from the copy's path-derived ID.
    std::string releaseKey;  // a key the copy does not have makes the release unacceptable
    std::string failure;
  };
  const Case cases[] = {
      {"release unavailable", true, "", "下载已签名新版失败，请稍后重试"},
      {"release refused", false, "QUJD", "原目录更新失败，已保留备份"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ReleaseServer server;
    test::FixtureManifest release;
    release.version = "2.3.0";
    release.key = c.releaseKey;
    test::writeSignedRelease(server.root(), "2.3.0", test::zipExtension(release));
    if (c.descriptionMissing)
      server.setBehaviour(test::descriptionPath, test::Behaviour{}.withStatus(404));

    TempDir root;
    const std::string home = root / "home";
    writeCopy(home + "/Library/Application Support/Google/Chrome/Default/UnpackedExtensions/old",
              "2.1.9");
    const auto before = test::snapshotTree(root.path());

    test::ProcessResult result = runInstall(home, {});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "安装未完成： " + c.failure + "\n");
    // The whole test root matches its snapshot: no helper, no config and no host manifest were
    // written, and the copy was not changed.
    EXPECT_EQ(test::snapshotTree(root.path()), before);
  }
}

// The system may report the executable relative to the directory the process started in.
TEST(ExecutableFrom, RelativePathsAreTakenAgainstTheStartDirectory) {
  // A start directory that could be read, and one that failed with EACCES carrying its message.
  const Result<std::string> start = std::string("/Users/u/Downloads");
  const Result<std::string> noStart = std::unexpected(Error{"getwd .: Permission denied", EACCES});
  struct Case {
    std::string reported;
    const Result<std::string>& start;
    std::string expected;  // or the failure text
    bool fails;
  };
  // Absolute reports are returned as given even when the start directory failed; relative ones are
  // joined to it without cleaning "." or ".."; a relative report with no start directory fails
  // with the start directory's own error, and an empty report fails on its own.
  const Case cases[] = {
      {"/Applications/morvane-updater", start, "/Applications/morvane-updater", false},
      {"/Applications/morvane-updater", noStart, "/Applications/morvane-updater", false},
      {"./morvane-updater", start, "/Users/u/Downloads/morvane-updater", false},
      {"bin/../morvane-updater", start, "/Users/u/Downloads/bin/../morvane-updater", false},
      {"./", start, "/Users/u/Downloads/./", false},
      {"morvane-updater", noStart, "getwd .: Permission denied", true},
      {"", start, "cannot find executable path", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reported);
    auto found = executableFrom(c.reported, c.start);
    ASSERT_EQ(!found, c.fails);
    // On success the path is compared, on failure the error text, both against expected.
    EXPECT_EQ(found ? *found : found.error().text, c.expected);
  }
}

}  // namespace
}  // namespace morvane
