/*
 * Checks the pieces the host and installer build on: how an extension ID is derived from a key or
 * a path, where the support directory lies for a given HOME, and how config.json is decoded
 * strictly and encoded. HomeScope swaps the process-wide HOME for one scope and puts the old value
 * back when it is destroyed, so supportDir() and readConfig() see the test's home. In ReadConfig
 * the TempDir is declared before the HomeScope, so HOME is restored before the directory it points
 * at is removed. The config cases pair each text with the number of entries it should yield, or -1
 * where it must be refused.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "config.h"
#include "extension_id.h"
#include "support/temp_dir.h"

namespace morvane {
namespace {

// A valid key decides the ID whatever the path, and line breaks inside the key are ignored;
// without a key, the path text itself counts, so a trailing slash gives another ID.
TEST(ExtensionId, DerivedFromKeyOrPath) {
  EXPECT_EQ(extensionID("abc", ""), "lkhibglpipabmpokebebeanofnkocccd");
  EXPECT_EQ(extensionID("/any/path", "YWJj"), "lkhibglpipabmpokebebeanofnkocccd");
  EXPECT_EQ(extensionID("/other", "YW\r\nJj\n"), "lkhibglpipabmpokebebeanofnkocccd");
  EXPECT_NE(extensionID("/x/ext", ""), extensionID("/x/ext/", ""));
  // A key that does not decode (wrong length, inner space, padding, foreign characters) gives the
  // empty ID rather than falling back to the path.
  for (const char* bad : {"YWJ", "YW Jj", "YWJj=", "%%%%"})
    EXPECT_EQ(extensionID("/x", bad), "") << bad;
  std::string id = extensionID("/Users/u/ext", "");
  // An ID is 32 characters drawn only from the letters a to p.
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(id.find_first_not_of("abcdefghijklmnop"), std::string::npos);
}

// Points HOME at a directory for the length of a test.
class HomeScope {
 public:
  // A null value unsets HOME, which is different from setting it to the empty string; both cases
  // are exercised below.
  explicit HomeScope(const char* value) {
    if (const char* old = std::getenv("HOME")) saved_ = old;
    if (value)
      ::setenv("HOME", value, 1);
    else
      ::unsetenv("HOME");
  }
  ~HomeScope() {
    if (saved_)
      ::setenv("HOME", saved_->c_str(), 1);
    else
      ::unsetenv("HOME");
  }

 private:
  // Empty when HOME was unset on entry, so the destructor unsets it again instead of writing an
  // empty value.
  std::optional<std::string> saved_;
};

TEST(SupportDir, FollowsHome) {
  // An unset or empty HOME gives a relative path, "/" gives no doubled slash, and a trailing slash
  // on HOME is not repeated.
  const std::pair<const char*, const char*> cases[] = {
      {nullptr, "Library/Application Support/MorvaneUpdater"},
      {"", "Library/Application Support/MorvaneUpdater"},
      {"/", "/Library/Application Support/MorvaneUpdater"},
      {"/Users/u/", "/Users/u/Library/Application Support/MorvaneUpdater"},
  };
  for (const auto& [home, expected] : cases) {
    HomeScope scope(home);
    EXPECT_EQ(supportDir(), expected);
  }
}

TEST(ReadConfig, DecodesStrictlyAndTellsMissingApart) {
  test::TempDir home;
  HomeScope scope(home.path().c_str());
  // No file yet: the failure must say not-found, which callers use to tell "never installed" from
  // "unreadable".
  auto missing = readConfig();
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().isNotFound());

  const std::string file = home / "Library/Application Support/MorvaneUpdater/config.json";
  // Key matching ignores case (Targets, Path, BROWSER all count), missing fields and null entries
  // are accepted, while unknown keys at either level, empty text and a second document are
  // refused.
  const std::pair<std::string, int> cases[] = {
      // text, entries (-1: refused)
      {"", -1},
      {"{}", 0},
      {"null", 0},
      {R"({"targets":null})", 0},
      {"{\"targets\":{}}\n", 0},
      {R"({"Targets":{"a":{"Path":"/p","BROWSER":"chrome"}}})", 1},
      {R"({"targets":{"a":{"path":"/p"}}})", 1},
      {R"({"targets":{"a":null}})", 1},
      {R"({"targets":{"a":{"path":"/p","browser":"chrome","x":1}}})", -1},
      {R"({"targets":{},"version":1})", -1},
      {R"({"targets":{}} {})", -1},
  };
  for (const auto& [text, entries] : cases) {
    test::writeFile(file, text);
    auto read = readConfig();
    if (entries < 0) {
      EXPECT_FALSE(read) << text;
      if (!read) {
        // A refused file must not be reported as missing, or it could be taken for a fresh
        // install.
        EXPECT_FALSE(read.error().isNotFound()) << text;
      }
    } else {
      ASSERT_TRUE(read) << text << ": " << read.error().text;
      EXPECT_EQ(static_cast<int>(read->size()), entries) << text;
    }
  }
}

TEST(EncodeConfig, WritesSortedIndentedBytes) {
  Targets targets;
  targets["pbbb"] = Target{"/Users/u/b&c", "edge"};
  targets["aaaa"] = Target{"/Users/u/a", "chrome"};
  EXPECT_EQ(encodeConfig(targets),
            "{\n"
            "  \"targets\": {\n"
            "    \"aaaa\": {\n"
            "      \"path\": \"/Users/u/a\",\n"
            "      \"browser\": \"chrome\"\n"
            "    },\n"
            "    \"pbbb\": {\n"
            "      \"path\": \"/Users/u/b\\u0026c\",\n"
            "      \"browser\": \"edge\"\n"
            "    }\n"
            "  }\n"
            "}");
  // An empty map still writes the targets member, as an empty object on one line.
  EXPECT_EQ(encodeConfig({}), "{\n  \"targets\": {}\n}");
  // The escaped ampersand decodes back to the original path.
  auto back = decodeConfig(encodeConfig(targets));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->at("pbbb").Path, "/Users/u/b&c");
}

}  // namespace
}  // namespace morvane
