/*
 * Tests the parser returned by installFlags(). Its parse takes the argument list and a diagnostics
 * string and yields either the flag values plus the remaining arguments, or an error. On an error,
 * the diagnostics hold that error's line followed by the usage text. Help is the exception: it
 * yields only the usage.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer.h"

namespace morvane {
namespace {

// This exact text is appended to diagnostics on every failure and is the whole output for help.
const std::string installUsage =
    "Usage of install:\n"
    "  -browser string\n"
    "    \tchrome or edge (default \"chrome\")\n"
    "  -extension-path string\n"
    "    \tExisting Morvane extension directory\n";

struct ParseCase {
  std::vector<std::string> args;
  std::string extensionPath;
  std::string browser;
  std::vector<std::string> rest;
};

// Flags take one or two dashes and a value after "=" or in the next argument, and the last
// occurrence wins. An empty value is kept, and only the first "=" splits. Parsing stops at the
// first non-flag, which begins rest; "--" is consumed and also stops parsing; a lone "-" counts as
// a non-flag. Defaults are "" and "chrome".
TEST(InstallFlags, AcceptedForms) {
  const ParseCase cases[] = {
      {{}, "", "chrome", {}},
      {{"--extension-path", "/x"}, "/x", "chrome", {}},
      {{"-extension-path=/x", "-browser", "edge"}, "/x", "edge", {}},
      {{"--browser=edge", "--browser=chrome"}, "", "chrome", {}},
      {{"--browser="}, "", "", {}},
      {{"--extension-path=a=b"}, "a=b", "chrome", {}},
      // The next argument is the value even when it looks like a flag.
      {{"--extension-path", "--browser"}, "--browser", "chrome", {}},
      {{"/some/dir", "--browser", "firefox"}, "", "chrome", {"/some/dir", "--browser", "firefox"}},
      {{"--", "--browser=edge"}, "", "chrome", {"--browser=edge"}},
      {{"-", "--browser=edge"}, "", "chrome", {"-", "--browser=edge"}},
      {{"--browser", "edge", "x", "--extension-path=/y"}, "", "edge", {"x", "--extension-path=/y"}},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::string diagnostics;
    auto parsed = installFlags().parse(c.args, diagnostics);
    ASSERT_TRUE(parsed) << parsed.error().text;
    EXPECT_EQ(parsed->values.at("extension-path"), c.extensionPath);
    EXPECT_EQ(parsed->values.at("browser"), c.browser);
    EXPECT_EQ(parsed->rest, c.rest);
    EXPECT_EQ(diagnostics, "");
  }
}

struct FailureCase {
  std::vector<std::string> args;
  std::string failure;
};

TEST(InstallFlags, FailuresPrintTheLineAndTheUsage) {
  // Names are case-sensitive, a flag at the end lacks its value, and three dashes or an empty name
  // are bad syntax. The leading dashes are normalised to one in the message.
  const FailureCase cases[] = {
      {{"--x"}, "flag provided but not defined: -x"},
      {{"-x=1"}, "flag provided but not defined: -x"},
      {{"--Browser=edge"}, "flag provided but not defined: -Browser"},
      {{"--browser"}, "flag needs an argument: -browser"},
      {{"--browser=edge", "-extension-path"}, "flag needs an argument: -extension-path"},
      {{"---browser=edge"}, "bad flag syntax: ---browser=edge"},
      {{"-=edge"}, "bad flag syntax: -=edge"},
      {{"--=x"}, "bad flag syntax: --=x"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::string diagnostics;
    auto parsed = installFlags().parse(c.args, diagnostics);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().text, c.failure);
    EXPECT_EQ(diagnostics, c.failure + "\n" + installUsage);
  }
}

TEST(InstallFlags, HelpPrintsTheUsageAlone) {
  // Any spelling of help, even with "=yes", stops parsing before the later unknown --x is reached.
  // Diagnostics then hold only the usage, with no error line.
  for (std::string arg : {"-h", "--h", "-help", "--help", "--help=yes"}) {
    SCOPED_TRACE(arg);
    std::string diagnostics;
    auto parsed = installFlags().parse({"--browser=edge", arg, "--x"}, diagnostics);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().text, "flag: help requested");
    EXPECT_EQ(diagnostics, installUsage);
  }
}

}  // namespace
}  // namespace morvane
