/*
 * Tests atomicFile, which writes data to a temporary ".morvane-write-" file in the target's own
 * directory and renames it over the target. The checks cover the exact mode whatever the umask,
 * replacing a symbolic link rather than the file it names, error texts that start with the failing
 * step ("open" or "rename") and its paths, and the absence of any temporary file afterwards,
 * whether the write succeeds or fails.
 */
#include "atomic_file.h"

#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "files.h"
#include "support/temp_dir.h"

namespace morvane {
namespace {

using test::exists;
using test::fileMode;
using test::readWhole;
using test::TempDir;
using test::writeFile;
using ::testing::HasSubstr;
using ::testing::StartsWith;

std::vector<std::string> leftovers(const std::string& dir) {
  std::vector<std::string> found;
  std::error_code ignored;
  // The error_code takes any failure to list the directory, which then counts as no leftovers.
  for (const auto& entry : std::filesystem::directory_iterator(dir, ignored)) {
    const std::string name = entry.path().filename();
    if (name.starts_with(".morvane-write-")) found.push_back(name);
  }
  return found;
}

TEST(AtomicFile, CreatesAMissingTargetWithExactlyTheMode) {
  TempDir dir;
  ASSERT_TRUE(atomicFile(dir / "config.json", "{}", 0600));
  EXPECT_EQ(readWhole(dir / "config.json"), "{}");
  EXPECT_EQ(fileMode(dir / "config.json"), 0600u);
  EXPECT_TRUE(leftovers(dir.path()).empty());
}

TEST(AtomicFile, ReplacesAnExistingFileAndItsMode) {
  TempDir dir;
  writeFile(dir / "target", "old content");
  ::chmod((dir / "target").c_str(), 0644);
  ASSERT_TRUE(atomicFile(dir / "target", "new", 0600));
  EXPECT_EQ(readWhole(dir / "target"), "new");
  EXPECT_EQ(fileMode(dir / "target"), 0600u);
}

TEST(AtomicFile, ModeIsNotReducedByTheFileCreationMask) {
  TempDir dir;
  // Under umask 077 a file created with 0755 would end up 0700, so 0755 shows the mode is set
  // explicitly; ScopeExit restores the mask even when an assertion returns early.
  const mode_t previous = ::umask(077);
  ScopeExit restore([&] { ::umask(previous); });
  ASSERT_TRUE(atomicFile(dir / "morvane-updater", "#!", 0755));
  EXPECT_EQ(fileMode(dir / "morvane-updater"), 0755u);
}

TEST(AtomicFile, EmptyDataGivesAnEmptyFile) {
  TempDir dir;
  writeFile(dir / "target", "something");
  ASSERT_TRUE(atomicFile(dir / "target", "", 0644));
  EXPECT_EQ(readWhole(dir / "target"), "");
  EXPECT_EQ(fileMode(dir / "target"), 0644u);
}

TEST(AtomicFile, ReplacesASymbolicLinkNotTheFileItNames) {
  TempDir dir;
  writeFile(dir / "real", "kept");
  ASSERT_EQ(::symlink((dir / "real").c_str(), (dir / "link").c_str()), 0);
  // The rename replaces the directory entry of the link itself, so the real file keeps its content
  // and the link becomes a regular file.
  ASSERT_TRUE(atomicFile(dir / "link", "new", 0600));
  EXPECT_EQ(readWhole(dir / "real"), "kept");
  EXPECT_EQ(readWhole(dir / "link"), "new");
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(dir / "link")));
}

TEST(AtomicFile, ADirectoryAtTheTargetFailsTheRenameAndLeavesNothing) {
  TempDir dir;
  writeFile(dir / "target/inside", "x");
  auto written = atomicFile(dir / "target", "data", 0600);
  ASSERT_FALSE(written);
  EXPECT_THAT(written.error().text, StartsWith("rename " + dir.path() + "/.morvane-write-"));
  // The text has the form "rename <temporary path> <target>: <reason>".
  EXPECT_THAT(written.error().text, HasSubstr(" " + dir / "target" + ": "));
  EXPECT_EQ(readWhole(dir / "target/inside"), "x");
  EXPECT_TRUE(leftovers(dir.path()).empty());
}

TEST(AtomicFile, AMissingDirectoryFailsAndCreatesNothing) {
  TempDir dir;
  // The temporary file is opened in the missing directory, so open fails with "not found" and
  // nothing is created.
  auto written = atomicFile(dir / "missing/target", "data", 0600);
  ASSERT_FALSE(written);
  EXPECT_THAT(written.error().text, StartsWith("open " + dir.path() + "/missing/.morvane-write-"));
  EXPECT_TRUE(written.error().isNotFound());
  EXPECT_FALSE(exists(dir / "missing"));
}

TEST(AtomicFile, APathWithoutADirectoryIsWrittenInTheWorkingDirectory) {
  TempDir dir;
  char previous[4096];
  ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  ScopeExit restore([&] { (void)::chdir(previous); });
  // A bare name puts the temporary file in the working directory, which is restored afterwards.
  ASSERT_TRUE(atomicFile("plain.json", "[]", 0600));
  EXPECT_EQ(readWhole(dir / "plain.json"), "[]");
  EXPECT_TRUE(leftovers(dir.path()).empty());
}

}  // namespace
}  // namespace morvane
