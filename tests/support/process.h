#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace morvane::test {

struct ProcessResult {
  std::string out;
  std::string err;
  int exitStatus = -1;  // -1 when killed by a signal
};

struct ProcessOptions {
  std::string input;                                      // written to stdin, then stdin closed
  std::map<std::string, std::optional<std::string>> env;  // set, or unset with nullopt
  std::string workingDirectory;                           // empty: inherit
  bool closeStdout = false;                               // start with stdout closed
  bool stdoutReaderGone = false;                          // stdout is a pipe whose reader closed
};

// Runs a program to completion and collects its output.
ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// Where PATH finds a command (runProcess takes a path); the name itself when nowhere.
std::string onPath(const std::string& command);

// A native messaging frame around a JSON text.
std::string frame(const std::string& json);

}  // namespace morvane::test
