/*
 * Tests findCandidates, which takes an application-support root, an optional explicit path and a
 * browser name, and succeeds with a map from path to candidate (Path, Browser). Each test builds
 * fake browser data under a temporary directory and compares the whole map. Without an explicit
 * path, the Chrome and Edge trees are both scanned whatever browser is passed. With one, that
 * single path is returned lexically normalised and tagged with the given browser.
 */
#include "discovery.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/extension_fixture.h"
#include "support/temp_dir.h"

namespace morvane {
namespace {

using test::TempDir;

// Only directories under a profile's UnpackedExtensions count, hidden profiles included. Excluded
// are hidden copies, plain files, a manifest naming something else, a file at profile level, and
// the packed Extensions folder. "edge" is passed, yet the Chrome copies are found and each
// candidate is tagged by the tree it sits in.
TEST(FindCandidates, SearchesEveryProfileOfBothBrowsers) {
  TempDir home;
  const std::string appSupport = home / "Library/Application Support";
  const std::string chrome = appSupport + "/Google/Chrome";
  const std::string edge = appSupport + "/Microsoft Edge";
  test::writeExtension(chrome + "/Default/UnpackedExtensions/visible", {});
  test::writeExtension(chrome + "/.hidden profile/UnpackedExtensions/in-hidden-profile", {});
  test::writeExtension(chrome + "/Default/UnpackedExtensions/.hidden-copy", {});
  test::writeFile(chrome + "/Default/UnpackedExtensions/plain-file", "{}");
  test::writeFile(chrome + "/Profile 2/UnpackedExtensions/other/manifest.json",
                  R"({"manifest_version": 3, "name": "Something else"})");
  test::writeFile(chrome + "/Local State", "{}");  // a file where a profile could be
  test::writeExtension(chrome + "/Default/Extensions/packed", {});
  test::writeExtension(edge + "/Profile 1/UnpackedExtensions/edge-copy", {});

  auto found = findCandidates(appSupport, "", "edge");
  ASSERT_TRUE(found);
  const Candidates expected = {
      {chrome + "/Default/UnpackedExtensions/visible",
       {chrome + "/Default/UnpackedExtensions/visible", "chrome"}},
      {chrome + "/.hidden profile/UnpackedExtensions/in-hidden-profile",
       {chrome + "/.hidden profile/UnpackedExtensions/in-hidden-profile", "chrome"}},
      {edge + "/Profile 1/UnpackedExtensions/edge-copy",
       {edge + "/Profile 1/UnpackedExtensions/edge-copy", "edge"}},
  };
  // Checking the size first makes the contains loop below prove the two sets are equal.
  ASSERT_EQ(found->size(), expected.size());
  for (const auto& [path, target] : expected) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(found->contains(path));
    EXPECT_EQ(found->at(path).Path, target.Path);
    EXPECT_EQ(found->at(path).Browser, target.Browser);
  }
}

TEST(FindCandidates, MissingOrUnreadableLevelsGiveNothing) {
  TempDir home;
  const std::string appSupport = home / "Library/Application Support";
  // An absent tree is success with an empty map, not an error.
  auto nothingThere = findCandidates(appSupport, "", "chrome");
  ASSERT_TRUE(nothingThere);
  EXPECT_TRUE(nothingThere->empty());

  // Chrome's data directory is a file and Edge's UnpackedExtensions cannot be read; both levels
  // must be skipped without failing the call.
  test::writeFile(appSupport + "/Google/Chrome", "not a directory");
  test::writeExtension(appSupport + "/Microsoft Edge/Default/UnpackedExtensions/locked-away", {});
  std::filesystem::permissions(appSupport + "/Microsoft Edge/Default/UnpackedExtensions",
                               std::filesystem::perms::none);
  auto unreadable = findCandidates(appSupport, "", "chrome");
  // Permissions are restored before any assertion, so a failing ASSERT cannot leave the temporary
  // directory impossible to delete.
  std::filesystem::permissions(appSupport + "/Microsoft Edge/Default/UnpackedExtensions",
                               std::filesystem::perms::owner_all);
  ASSERT_TRUE(unreadable);
  // Root ignores permission bits, so the locked copy would still be found; emptiness is only
  // expected for other users.
  if (::geteuid() != 0) {
    EXPECT_TRUE(unreadable->empty());
  }
}

TEST(FindCandidates, ExplicitPathIsMadeAbsoluteAndCleanedButNotChecked) {
  const std::string cwd = std::filesystem::current_path().native();
  struct Case {
    std::string given;
    std::string expected;
  };
  const Case cases[] = {
      {"/ext/copy/", "/ext/copy"},
      {"/ext/./copy//", "/ext/copy"},
      {"/ext/other/../copy", "/ext/copy"},
      {"relative/copy", cwd + "/relative/copy"},
      {"./relative/../copy/", cwd + "/copy"},
      {"/does/not/exist", "/does/not/exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    // The "/nowhere" root shows that no scan happens, and "/does/not/exist" that the path is never
    // checked. For example, "./relative/../copy/" becomes cwd + "/copy".
    auto found = findCandidates("/nowhere", c.given, "edge");
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 1u);
    EXPECT_EQ(found->begin()->first, c.expected);
    EXPECT_EQ(found->begin()->second.Path, c.expected);
    EXPECT_EQ(found->begin()->second.Browser, "edge");
  }
}

}  // namespace
}  // namespace morvane
