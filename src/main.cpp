// Entry: the first argument chooses the role; main owns the exit status.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "files.h"
#include "host.h"
#include "installer.h"
#include "platform.h"
#include "publisher.h"
#include "settings.h"

namespace {

// A failed write to standard error changes nothing: the exit status stays as it is.
void printLine(std::string_view text) {
  morvane::writeMessage(STDERR_FILENO, std::string(text) + "\n");
}

}  // namespace

int main(int argc, char** argv) {
  morvane::platform::recordStartDirectory();
  const std::string_view first = argc > 1 ? argv[1] : std::string_view();
  const bool hasFirst = argc > 1;

  if (hasFirst && (first == "keygen" || first == "sign-release")) {
    auto published = morvane::publish(std::vector<std::string>(argv + 1, argv + argc));
    if (!published) {
      printLine(published.error().text);
      return 1;
    }
    return 0;
  }
  if (hasFirst && first.starts_with("chrome-extension://")) {
    // The browser may close the pipe first; the host always exits 0 and says nothing on stderr.
    ::signal(SIGPIPE, SIG_IGN);
    (void)morvane::writeResponse(STDOUT_FILENO, morvane::native(first));
    return 0;
  }
  if (hasFirst && first == "install") {
    auto installed = morvane::install(std::vector<std::string>(argv + 2, argv + argc));
    if (!installed) {
      printLine("安装未完成： " + installed.error().text);
      return 1;
    }
    return 0;
  }
  printLine("Morvane 更新助手 " + std::string(morvane::helperVersion) +
            "；首次安装请运行 install。");
  return 1;
}
