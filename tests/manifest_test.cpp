/*
 * Tests readManifest against a temporary extension directory. The cases cover how the path is
 * spelled, symbolic links, the manifest entry's file type and size, the platform error on an
 * unreadable file, and field rules over raw JSON variants. Every refusal comes back as the same
 * text, invalid_target, so the tests compare statusText strings. ManifestTest writes a valid
 * manifest in SetUp, and each test overwrites or replaces it before calling readManifest.
 */
#include "manifest.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/extension_fixture.h"
#include "support/temp_dir.h"

namespace morvane {
namespace {

// The fixture manifest with raw JSON members appended, for forms the fixture cannot express
// (repeated keys, wrong types).
std::string manifestText(const std::string& members = "") {
  test::FixtureManifest manifest;
  manifest.version = "2.1.0";
  const std::string text = test::manifestJson(manifest);
  // Cuts at the last closing brace so that the members, each beginning with its own comma, land
  // inside the top-level object.
  return text.substr(0, text.rfind('}')) + members + "}";
}

std::string withoutWorker() {
  std::string text = manifestText();
  const std::string worker = R"("service_worker": "background.js")";
  // Keeps the background object but swaps its worker member for another. The find must succeed, so
  // the fixture text has to contain exactly this spelling.
  return text.replace(text.find(worker), worker.size(), R"("type":"module")");
}

std::string statusText(const ManifestResult& r) {
  // Turns a result into "ok" or its error text, so refusals can be compared as plain strings.
  return r.status ? "ok" : r.status.error().text;
}

class ManifestTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  std::string ext = dir / "ext";
  void SetUp() override { test::writeFile(ext + "/manifest.json", manifestText()); }
};

TEST_F(ManifestTest, AcceptsTheGenuineExtension) {
  ManifestResult r = readManifest(ext);
  ASSERT_TRUE(r.status) << statusText(r);
  EXPECT_EQ(r.manifest.Version, "2.1.0");
  EXPECT_EQ(r.manifest.Key, "");
  // A trailing slash, a doubled slash, a dot, and a dot-dot that returns to the same directory all
  // name ext without a link, and each must be accepted.
  for (const std::string& spelled :
       {ext + "/", dir.path() + "//ext", dir.path() + "/./ext", dir.path() + "/ext/../ext"})
    EXPECT_TRUE(readManifest(spelled).status) << spelled;
}

TEST_F(ManifestTest, RefusesSymbolicLinksAnywhereInThePath) {
  // link points at the extension itself and parent at its parent directory. The second case
  // therefore has a link in a middle component rather than the last.
  ASSERT_EQ(::symlink(ext.c_str(), (dir / "link").c_str()), 0);
  ASSERT_EQ(::symlink(dir.path().c_str(), (dir / "parent").c_str()), 0);
  EXPECT_EQ(statusText(readManifest(dir / "link")), "invalid_target");
  EXPECT_EQ(statusText(readManifest(dir / "parent/ext")), "invalid_target");
  // Refused even though cleaning the text alone would give ext, because the missing component is
  // not skipped over.
  EXPECT_EQ(statusText(readManifest(dir / "missing/../ext")), "invalid_target");
  EXPECT_EQ(statusText(readManifest(dir / "nothing")), "invalid_target");
}

TEST_F(ManifestTest, ManifestEntryMustBeASmallRegularFile) {
  test::writeFile(dir / "real/manifest.json", manifestText());
  ::unlink((ext + "/manifest.json").c_str());
  // manifest.json becomes a link to a valid file and is refused, even though the content it
  // reaches is fine.
  ASSERT_EQ(::symlink((dir / "real/manifest.json").c_str(), (ext + "/manifest.json").c_str()), 0);
  EXPECT_EQ(statusText(readManifest(ext)), "invalid_target");

  ::unlink((ext + "/manifest.json").c_str());
  ASSERT_EQ(::mkdir((ext + "/manifest.json").c_str(), 0700), 0);
  EXPECT_EQ(statusText(readManifest(ext)), "invalid_target");
  ::rmdir((ext + "/manifest.json").c_str());

  std::string padded = manifestText();
  // Pads to exactly 65536 bytes with trailing whitespace. That size is accepted, and the next
  // write, one byte longer, is refused.
  padded += std::string(65536 - padded.size(), ' ');
  test::writeFile(ext + "/manifest.json", padded);
  EXPECT_TRUE(readManifest(ext).status);
  test::writeFile(ext + "/manifest.json", padded + " ");
  EXPECT_EQ(statusText(readManifest(ext)), "invalid_target");
}

TEST_F(ManifestTest, UnreadableManifestPassesThePlatformErrorThrough) {
  ::chmod(dir.path().c_str(), 0755);
  ::chmod(ext.c_str(), 0755);
  ::chmod((ext + "/manifest.json").c_str(), 0);
  // Root reads any file, so the check runs in a child that gives up root first.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // The child process holds the uid change, so the test process keeps its own identity. The child
  // reports through the pipe as the errno, a space, then the error text.
  pid_t pid = ::fork();
  if (pid == 0) {
    // Drops ids only when running as root. If that fails, the child exits with status 2 without
    // writing, which fails the n > 0 assertion below.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    ManifestResult r = readManifest(ext);
    std::string report =
        r.status ? "ok" : std::to_string(r.status.error().sysErrno) + " " + r.status.error().text;
    (void)!::write(fds[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  char buffer[512];
  // One read is enough for a report well under 512 bytes. n is 0 if the child wrote nothing.
  ssize_t n = ::read(fds[0], buffer, sizeof buffer);
  ::close(fds[0]);
  ::waitpid(pid, nullptr, 0);
  ASSERT_GT(n, 0);
  const std::string report(buffer, n);
  // rfind at position 0 acts as a prefix test: the report must start with the EACCES number
  // followed by " open ".
  EXPECT_EQ(report.rfind(std::to_string(EACCES) + " open ", 0), 0u) << report;
}

TEST_F(ManifestTest, FieldRules) {
  const std::string origin = MORVANE_TEST_ORIGIN;
  // Every case must be refused with invalid_target, and the names label failures. Most cases
  // append a member that conflicts with the fixture. The byte-order mark case puts three bytes
  // before an otherwise valid text.
  const std::pair<const char*, std::string> refused[] = {
      {"manifest version 2", manifestText(R"(,"manifest_version":2)")},
      {"manifest version as text", manifestText(R"(,"manifest_version":"3")")},
      {"other name", manifestText(R"(,"name":"Morvane  同步助手")")},
      {"placeholder name", manifestText(R"(,"name":"__MSG_name__")")},
      {"invalid version", manifestText(R"(,"version":"1.2.3.4.5")")},
      {"other worker", manifestText(R"(,"background":{"service_worker":"bg.js"})")},
      {"background without worker", withoutWorker()},
      {"host twice",
       manifestText(R"(,"host_permissions":[")" + origin + R"(/*",")" + origin + R"(/*"])")},
      {"another host too",
       manifestText(R"(,"host_permissions":[")" + origin + R"(/*","https://a.example/*"])")},
      {"no host", manifestText(R"(,"host_permissions":[])")},
      {"wrong type", manifestText(R"(,"optional_host_permissions":"x")")},
      {"byte-order mark", "\xEF\xBB\xBF" + manifestText()},
      {"not json", "{"},
  };
  for (const auto& [name, text] : refused) {
    test::writeFile(ext + "/manifest.json", text);
    EXPECT_EQ(statusText(readManifest(ext)), "invalid_target") << name;
  }
  // An unknown member with nested content and a key member are both accepted. Key comes back
  // exactly as written.
  test::writeFile(ext + "/manifest.json",
                  manifestText(R"(,"Name":"Morvane 同步助手","key":"YWJj","extra":{"a":[1]})"));
  ManifestResult r = readManifest(ext);
  EXPECT_TRUE(r.status) << statusText(r);
  EXPECT_EQ(r.manifest.Key, "YWJj");
}

}  // namespace
}  // namespace morvane
