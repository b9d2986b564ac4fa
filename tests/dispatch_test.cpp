// Runs the built executable to check how the first argument picks a role.
#include <gtest/gtest.h>

#include "support/process.h"
#include "support/temp_dir.h"

namespace morvane {
namespace {

const std::string banner = "Morvane 更新助手 1.1.0；首次安装请运行 install。\n";
const std::string invalidRequest =
    test::frame(R"({"ok":false,"code":"invalid_request","helper_version":"1.1.0"})");

// HOME defaults to a directory that does not exist, so no run touches real user data unless a test
// sets its own.
test::ProcessResult run(std::vector<std::string> args, test::ProcessOptions options = {}) {
  args.insert(args.begin(), MORVANE_PRODUCT_EXE);
  if (!options.env.count("HOME")) options.env["HOME"] = "/nonexistent-home";
  return test::runProcess(args, options);
}

// Role names match exactly: "KEYGEN", "install " with a trailing space, and an empty argument all
// get the banner. Origins lacking the double slash, such as "chrome-extension:/x", do not select
// host mode. The banner goes to stderr with exit status 1.
TEST(Dispatch, BannerForAnythingElse) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{},
                                             {"KEYGEN"},
                                             {"install "},
                                             {"chrome-extension:/"},
                                             {"chrome-extension:/x"},
                                             {"help"},
                                             {""}}) {
    test::ProcessResult r = run(args);
    EXPECT_EQ(r.err, banner);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.exitStatus, 1);
  }
}

TEST(Dispatch, PublishErrorIsPrintedAlone) {
  // keygen without its KEY prints the publishing usage on its own, without the banner.
  test::ProcessResult r = run({"keygen"});
  EXPECT_EQ(r.err, "usage: keygen KEY | sign-release KEY ZIP VERSION OUTPUT\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.exitStatus, 1);
}

TEST(Dispatch, InstallFailureCarriesItsPrefix) {
  // An unsupported browser is refused before any search. Install errors carry the fixed prefix
  // followed by the message.
  test::ProcessResult browser = run({"install", "--browser", "firefox"});
  EXPECT_EQ(browser.err, "安装未完成： 仅支持 Chrome / Edge\n");
  EXPECT_EQ(browser.out, "");
  EXPECT_EQ(browser.exitStatus, 1);

  test::ProcessResult r = run({"install"});  // no home, so nothing to find
  EXPECT_EQ(r.err,
            "安装未完成： 未找到扩展。请将已安装的 Morvane 扩展原文件夹拖到安装命令后，或使用 "
            "install --extension-path 路径\n");
  EXPECT_EQ(r.exitStatus, 1);
}

TEST(HostMode, AnswersEveryRunAndAlwaysExitsZero) {
  test::TempDir home;
  test::ProcessOptions options;
  options.env["HOME"] = home.path();

  // No input frame at all is answered with invalid_request rather than a failing exit.
  test::ProcessResult empty = run({"chrome-extension://"}, options);
  EXPECT_EQ(empty.out, invalidRequest);
  EXPECT_EQ(empty.err, "");
  EXPECT_EQ(empty.exitStatus, 0);

  // A status request in a home without configuration gets not_configured.
  options.input = test::frame(R"({"action":"status"})");
  test::ProcessResult extraArgs = run({"chrome-extension://abc/", "more", "args"}, options);
  EXPECT_EQ(extraArgs.out,
            test::frame(R"({"ok":false,"code":"not_configured","helper_version":"1.1.0"})"));
  EXPECT_EQ(extraArgs.exitStatus, 0);

  // Failures to write the answer, whether stdout is closed or its reader has gone, are swallowed
  // silently.
  options.closeStdout = true;
  test::ProcessResult closed = run({"chrome-extension://abc/"}, options);
  EXPECT_EQ(closed.exitStatus, 0);
  EXPECT_EQ(closed.err, "");

  options.closeStdout = false;
  options.stdoutReaderGone = true;
  test::ProcessResult gone = run({"chrome-extension://abc/"}, options);
  EXPECT_EQ(gone.exitStatus, 0);
  EXPECT_EQ(gone.err, "");
}

}  // namespace
}  // namespace morvane
