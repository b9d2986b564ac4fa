/*
 * Table tests for the path helpers, which clean, join and take the directory part of a path, and
 * for version validity and ordering.
 */
#include <gtest/gtest.h>

#include "paths.h"
#include "version.h"

namespace morvane {
namespace {

TEST(Paths, CleanJoinAndSplit) {
  // A leading dot-dot is dropped on a rooted path (/../a becomes /a) but kept on a relative one.
  // An empty path cleans to ".".
  const std::pair<const char*, const char*> clean[] = {
      {"", "."},       {"/", "/"},        {"a//b/", "a/b"},  {"/a/./b/../c", "/a/c"},
      {"/../a", "/a"}, {"../a/..", ".."}, {"a/../..", ".."}, {"./", "."},
  };
  for (const auto& [in, out] : clean) EXPECT_EQ(cleanPath(in), out) << in;
  EXPECT_EQ(joinPath({"/home/u/", "Library/Application Support", "MorvaneUpdater"}),
            "/home/u/Library/Application Support/MorvaneUpdater");
  // An empty first part adds no leading slash.
  EXPECT_EQ(joinPath({"", "Library"}), "Library");
  EXPECT_EQ(joinPath({"/", "x"}), "/x");
  EXPECT_EQ(directoryPart("/a/b"), "/a");
  EXPECT_EQ(directoryPart("/b"), "/");
  EXPECT_EQ(directoryPart("b"), ".");
  EXPECT_EQ(directoryPart("a//b/c"), "a/b");
}

TEST(Versions, Validity) {
  // Components may carry leading zeros as long as the value fits 0 to 65535. 65536, 99999 and
  // 123456 fail, as do a fifth component and any non-digit.
  for (const char* valid : {"0", "1.2", "1.2.3.4", "65535.0.0.1", "00001.2", "2.2.0"})
    EXPECT_TRUE(validVersion(valid)) << valid;
  for (const char* invalid : {"", "1.", ".1", "1..2", "1.2.3.4.5", "123456", "65536", "99999",
                              "1.2 ", "1.2\n", "v1.2", "+1", "-1", "1.2a", "\xd9\xa1"})
    EXPECT_FALSE(validVersion(invalid)) << invalid;
}

TEST(Versions, Ordering) {
  // Missing trailing components count as zero, so 1.2 equals 1.2.0. Components compare
  // numerically, so 1.10 is above 1.9.
  const std::tuple<const char*, const char*, int> cases[] = {
      {"1.2", "1.2.0", 0},   {"1", "1.0.0.0", 0},     {"01.2", "1.2", 0},
      {"1.10", "1.9", 1},    {"2.2.0", "2.1.9.9", 1}, {"2.1.65535", "2.2", -1},
      {"1.2.0.1", "1.2", 1}, {"1.2", "1.2.0.1", -1},
  };
  for (const auto& [a, b, expected] : cases)
    EXPECT_EQ(compareVersions(a, b), expected) << a << " " << b;
}

}  // namespace
}  // namespace morvane
