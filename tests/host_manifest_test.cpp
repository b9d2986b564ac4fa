/*
 * Tests nativeManifest, which renders the browser's native-messaging host manifest as exact JSON
 * text. It also tests writeHostManifests, which takes Targets mapping extension IDs to a path and
 * browser and writes one manifest per browser under an application-support root. Each browser's
 * file lists the origins of its own IDs and points at the given helper path. Browsers without
 * targets keep whatever file they had.
 */
#include "host_manifest.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace morvane {
namespace {

using test::TempDir;

// Relative to the application-support root; both browsers use the same file name under their own
// data directory.
const std::string chromeFile = "Google/Chrome/NativeMessagingHosts/com.morvane.updater.json";
const std::string edgeFile = "Microsoft Edge/NativeMessagingHosts/com.morvane.updater.json";

TEST(NativeManifest, ExactBytesWithSortedOriginsAndEscapedPath) {
  std::vector<std::string> ids = {"pppppppppppppppppppppppppppppppp",
                                  "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
                                  "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk"};
  const std::string bytes = nativeManifest("/Users/a&b/<x>/morvane-updater", ids);
  EXPECT_EQ(bytes,
            "{\n"
            "  \"allowed_origins\": [\n"
            "    \"chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/\",\n"
            "    \"chrome-extension://kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk/\",\n"
            "    \"chrome-extension://pppppppppppppppppppppppppppppppp/\"\n"
            "  ],\n"
            "  \"description\": \"Morvane extension updater\",\n"
            "  \"name\": \"com.morvane.updater\",\n"
            "  \"path\": \"/Users/a\\u0026b/\\u003cx\\u003e/morvane-updater\",\n"
            "  \"type\": \"stdio\"\n"
            "}");
  // nativeManifest sorts the caller's vector in place, so the IDs come back reordered.
  EXPECT_EQ(ids, (std::vector<std::string>{"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
                                           "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk",
                                           "pppppppppppppppppppppppppppppppp"}));
}

TEST(NativeManifest, NoIDsGiveAnEmptyArray) {
  std::vector<std::string> none;
  // Without IDs the array is written as [] on the same line.
  EXPECT_EQ(nativeManifest("/h", none),
            "{\n  \"allowed_origins\": [],\n  \"description\": \"Morvane extension updater\",\n"
            "  \"name\": \"com.morvane.updater\",\n  \"path\": \"/h\",\n  \"type\": \"stdio\"\n}");
}

TEST(WriteHostManifests, OneFilePerBrowserWithRecordedCopies) {
  TempDir appSupport;
  // Targets are keyed by ID. The two chrome entries share one file, and the firefox entry produces
  // no file at all.
  const Targets targets = {
      {"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb", {"/e/2", "chrome"}},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", {"/e/1", "chrome"}},
      {"cccccccccccccccccccccccccccccccc", {"/e/3", "firefox"}},
  };
  ASSERT_TRUE(writeHostManifests(appSupport.path(), "/helper", targets));

  std::vector<std::string> chromeIDs = {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
                                        "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"};
  EXPECT_EQ(test::readWhole(appSupport / chromeFile), nativeManifest("/helper", chromeIDs));
  // The manifest is written owner-only (0600), and every directory created for it is 0700.
  EXPECT_EQ(test::fileMode(appSupport / chromeFile), 0600u);
  EXPECT_EQ(test::fileMode(appSupport / "Google"), 0700u);
  EXPECT_EQ(test::fileMode(appSupport / "Google/Chrome/NativeMessagingHosts"), 0700u);
  // No edge target, so no Edge directory is created.
  EXPECT_FALSE(test::exists(appSupport / "Microsoft Edge"));
}

// A browser whose copies are all gone from the configuration keeps the file it had; a browser
// with copies gets its file rebuilt, not merged.
TEST(WriteHostManifests, LeavesBrowsersWithoutCopiesAloneAndRebuildsTheOthers) {
  TempDir appSupport;
  test::writeFile(appSupport / chromeFile, "left by an earlier installation");
  test::writeFile(appSupport / edgeFile, "stale");
  const Targets targets = {{"dddddddddddddddddddddddddddddddd", {"/e/4", "edge"}}};
  // Only the Edge file is rewritten, from scratch: the old "stale" text is not merged in.
  ASSERT_TRUE(writeHostManifests(appSupport.path(), "/helper", targets));

  std::vector<std::string> edgeIDs = {"dddddddddddddddddddddddddddddddd"};
  EXPECT_EQ(test::readWhole(appSupport / edgeFile), nativeManifest("/helper", edgeIDs));
  EXPECT_EQ(test::fileMode(appSupport / edgeFile), 0600u);
  EXPECT_EQ(test::readWhole(appSupport / chromeFile), "left by an earlier installation");
}

TEST(WriteHostManifests, AFailureIsReturnedUnchanged) {
  TempDir appSupport;
  // A file sitting where Google/Chrome should be a directory makes the write fail; the error text
  // names that path.
  test::writeFile(appSupport / "Google/Chrome", "a file where the data directory should be");
  auto written = writeHostManifests(appSupport.path(), "/helper",
                                    {{"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", {"/e/1", "chrome"}}});
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().text.find(appSupport / "Google/Chrome"), std::string::npos)
      << written.error().text;
}

}  // namespace
}  // namespace morvane
