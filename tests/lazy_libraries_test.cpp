// libcurl and libzip are opened on first use: a missing library is an error value, and a "status"
// run loads neither.
#include <gtest/gtest.h>

#include "config.h"
#include "curl_library.h"
#include "extension_id.h"
#include "support/extension_fixture.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace morvane {
namespace {

TEST(CurlLibrary, AMissingLibraryIsAnErrorNotACrash) {
  auto loaded = loadCurlLibrary("libmorvane-no-such-library.so.4");
  ASSERT_FALSE(loaded);
  EXPECT_NE(loaded.error().text.find("libmorvane-no-such-library"), std::string::npos);
}

#if defined(__linux__) && defined(__GLIBC__)
// Which shared objects glibc's loader opens during one host run (LD_DEBUG=files).
class LoadedLibraries : public ::testing::Test {
 protected:
  test::TempDir home;
  std::string ext = home / "profile/UnpackedExtensions/morvane";
  std::string origin;

  void SetUp() override {
    test::writeExtension(ext, test::FixtureManifest{});
    const std::string id = extensionID(ext, "");
    test::writeFile(home / "Library/Application Support/MorvaneUpdater/config.json",
                    encodeConfig(Targets{{id, Target{ext, "chrome"}}}));
    origin = "chrome-extension://" + id + "/";
  }

  std::string loaderLog(const std::string& action) {
    test::ProcessOptions options;
    options.env["HOME"] = home.path();
    options.env["LD_DEBUG"] = "files";
    options.input = test::frame(R"({"action":")" + action + R"("})");
    return test::runProcess({MORVANE_TEST_EXE, origin}, options).err;
  }
};

TEST_F(LoadedLibraries, StatusLoadsNeitherCurlNorZip) {
  const std::string log = loaderLog("status");
  EXPECT_NE(log.find("libsodium"), std::string::npos) << "LD_DEBUG said nothing:\n" << log;
  EXPECT_EQ(log.find("libcurl"), std::string::npos) << log;
  EXPECT_EQ(log.find("libzip"), std::string::npos) << log;
}

TEST_F(LoadedLibraries, AnUpdateLoadsCurlForItsDownload) {
  // Whether or not a server answers, the download is attempted through libcurl.
  EXPECT_NE(loaderLog("update").find("libcurl"), std::string::npos);
}
#endif

}  // namespace
}  // namespace morvane
