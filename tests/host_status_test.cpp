// The host's checks in order (request, configuration, caller) and the "status" answer, through
// the built executable with a temporary home.
#include <gtest/gtest.h>

#include "authorise.h"
#include "config.h"
#include "extension_id.h"
#include "support/extension_fixture.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace morvane {
namespace {

// Builds fixture manifest text at this version; with an empty key the copy is unkeyed, so its ID
// follows from its path.
std::string manifestText(const std::string& version, const std::string& key = "") {
  test::FixtureManifest manifest;
  manifest.version = version;
  manifest.key = key;
  return test::manifestJson(manifest);
}

// The framed failure answer for a code, carrying helper version 1.1.0 as every answer here does.
std::string failure(const std::string& code) {
  return test::frame(R"({"ok":false,"code":")" + code + R"(","helper_version":"1.1.0"})");
}

class HostStatus : public ::testing::Test {
 protected:
  test::TempDir home;
  // Where the host reads config.json, below the temporary HOME.
  std::string dataDir = home / "Library/Application Support/MorvaneUpdater";
  std::string ext = home / "profile/UnpackedExtensions/morvane";
  std::string id;

  void SetUp() override {
    test::writeFile(ext + "/manifest.json", manifestText("2.3.1"));
    // The copy is unkeyed, so its ID comes from the directory path; origin() builds the caller
    // from it.
    id = extensionID(ext, "");
    // Registers that one copy, so each test starts fully configured and breaks one thing.
    Targets targets{{id, Target{ext, "chrome"}}};
    test::writeFile(dataDir + "/config.json", encodeConfig(targets));
  }

  // Runs the built host once with HOME set to the temporary home and the origin as its argument;
  // refusals are answers too, so exit status 0 and an empty stderr are checked on every call.
  std::string ask(const std::string& origin,
                  const std::string& request = R"({"action":"status"})") {
    test::ProcessOptions options;
    options.env["HOME"] = home.path();
    options.input = test::frame(request);
    test::ProcessResult r = test::runProcess({MORVANE_TEST_EXE, origin}, options);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.err, "");
    return r.out;
  }
  // The canonical caller: scheme, ID and exactly one trailing slash.
  std::string origin() const { return "chrome-extension://" + id + "/"; }
};

TEST_F(HostStatus, ReportsTheInstalledVersionAndTouchesNothing) {
  EXPECT_EQ(ask(origin()),
            test::frame(R"({"ok":true,"helper_version":"1.1.0","version":"2.3.1"})"));
  // A status request takes no update lock and writes no update record.
  EXPECT_FALSE(test::exists(dataDir + "/update.lock"));
  EXPECT_FALSE(test::exists(dataDir + "/last-update.json"));
}

TEST_F(HostStatus, ChecksRequestThenConfigurationThenCaller) {
  // Unknown caller, valid configuration: the bad request is still what gets reported, so the
  // request is checked first.
  EXPECT_EQ(ask("chrome-extension://unknown/", "{}"), failure("invalid_request"));
  EXPECT_EQ(ask("chrome-extension://unknown/"), failure("invalid_target"));
  // An unknown key makes the configuration unreadable, and that is reported ahead of the unknown
  // caller.
  test::writeFile(dataDir + "/config.json", R"({"targets":{}, "extra":true})");
  EXPECT_EQ(ask("chrome-extension://unknown/"), failure("not_configured"));
  EXPECT_EQ(ask(origin(), "[]"), failure("invalid_request"));
  ::unlink((dataDir + "/config.json").c_str());
  EXPECT_EQ(ask(origin()), failure("not_configured"));
}

TEST_F(HostStatus, AdmitsOnlyTheCanonicalOrigin) {
  std::string upper = id;
  // IDs use only the letters a to p, so this turns each into its capital.
  for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
  // A missing slash, a doubled slash, capitals and an empty ID are all answered with
  // invalid_target.
  for (const std::string& variant : std::vector<std::string>{
           "chrome-extension://" + id, origin() + "/", "chrome-extension://" + upper + "/",
           std::string("chrome-extension://"), std::string("chrome-extension:///")})
    EXPECT_EQ(ask(variant), failure("invalid_target")) << variant;
}

// The copy at the registered path is checked again on each call: a keyed manifest, a foreign
// manifest and no manifest all fail.
TEST_F(HostStatus, RefusesACopyThatChanged) {
  test::writeFile(ext + "/manifest.json", manifestText("2.3.1", "YWJj"));  // now another ID
  EXPECT_EQ(ask(origin()), failure("invalid_target"));
  test::writeFile(ext + "/manifest.json", R"({"name":"other"})");
  EXPECT_EQ(ask(origin()), failure("invalid_target"));
  ::unlink((ext + "/manifest.json").c_str());
  EXPECT_EQ(ask(origin()), failure("invalid_target"));
}

TEST(RegisteredTarget, ForbiddenBeforeAnyFileIsTouched) {
  test::TempDir dir;
  Targets targets{{"", Target{dir / "none", "chrome"}},
                  {"abcdefghijklmnopabcdefghijklmnop", Target{dir / "none", "edge"}}};
  // An empty target map, or an origin without the trailing slash, gives "forbidden" before any
  // path is looked at.
  EXPECT_EQ(registeredTarget({}, "chrome-extension://x/").error().text, "forbidden");
  EXPECT_EQ(
      registeredTarget(targets, "chrome-extension://abcdefghijklmnopabcdefghijklmnop").error().text,
      "forbidden");
  // The ID is registered but its directory holds no manifest, so the lookup succeeds and the copy
  // check fails.
  EXPECT_EQ(registeredTarget(targets, "chrome-extension://abcdefghijklmnopabcdefghijklmnop/")
                .error()
                .text,
            "invalid_target");
  // The empty ID is looked up like any other.
  EXPECT_EQ(registeredTarget(targets, "chrome-extension://").error().text, "forbidden");
  // Three slashes give the empty ID, which is registered here, so this ends like the registered
  // case above.
  EXPECT_EQ(registeredTarget(targets, "chrome-extension:///").error().text, "invalid_target");
}

TEST(RegisteredTarget, ReturnsThePathAsRecorded) {
  test::TempDir dir;
  const std::string ext = dir / "ext";
  test::writeFile(ext + "/manifest.json", manifestText("2.2.0", "YWJj"));
  // The entry is stored under the key-derived ID with a trailing slash on its path, and that slash
  // is returned unchanged.
  Targets targets{{extensionID("", "YWJj"), Target{ext + "/", "edge"}}};
  auto found = registeredTarget(targets, "chrome-extension://" + extensionID("", "YWJj") + "/");
  ASSERT_TRUE(found) << found.error().text;
  EXPECT_EQ(found->Path, ext + "/");
  EXPECT_EQ(found->Browser, "edge");
}

}  // namespace
}  // namespace morvane
