// The host under valgrind's memcheck, a "status" and an "update" run: no memory error and no
// leaked block (memory still reachable at exit from the TLS and HTTP libraries' global state is
// not a leak).
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/extension_fixture.h"
#include "support/host_home.h"
#include "support/release_server.h"

namespace morvane {
namespace {

constexpr const char* valgrind = "/usr/bin/valgrind";

test::ProcessResult underMemcheck(const test::HostHome& home, const std::string& origin,
                                  const std::string& action) {
  return test::runProcess(
      {valgrind, "--tool=memcheck", "--error-exitcode=99", "--leak-check=full",
       "--show-leak-kinds=definite,indirect,possible",
       "--errors-for-leak-kinds=definite,indirect,possible", "--quiet",
       "--suppressions=" MORVANE_SOURCE_DIR "/tests/valgrind.supp", MORVANE_TEST_EXE, origin},
      home.request(action));
}

TEST(Memcheck, StatusAndUpdateRunsHaveNoMemoryErrorsAndNoLeaks) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "valgrind cannot run a program built with AddressSanitizer";
#endif
  if (::access(valgrind, X_OK) != 0) GTEST_SKIP() << "valgrind is not installed";
  test::HostHome home;
  const std::string origin = home.addCopy("ext");
  test::ReleaseServer server;
  test::FixtureManifest next;
  next.version = "2.3.0";
  test::writeSignedRelease(server.root(), "2.3.0", test::zipExtension(next));

  const test::ProcessResult status = underMemcheck(home, origin, "status");
  EXPECT_EQ(status.exitStatus, 0) << status.err;
  EXPECT_EQ(status.out, test::frame(R"({"ok":true,"helper_version":"1.1.0","version":"2.2.0"})"));

  const test::ProcessResult update = underMemcheck(home, origin, "update");
  EXPECT_EQ(update.exitStatus, 0) << update.err;
  EXPECT_EQ(update.out, test::frame(R"({"ok":true,"helper_version":"1.1.0","version":"2.3.0",)"
                                    R"("updated":true})"));
  EXPECT_EQ(update.err, "");
}

}  // namespace
}  // namespace morvane
