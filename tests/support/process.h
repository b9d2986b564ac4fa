#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace morvane::test {

struct ProcessResult {
  std::string out;
  std::string err;
  int exitStatus = -1;  // -1 when killed by a signal
  int signal = 0;       // the signal that killed it, 0 when it exited
};

struct ProcessOptions {
  std::string input;                                      // written to stdin, then stdin closed
  std::map<std::string, std::optional<std::string>> env;  // set, or unset with nullopt
  std::string workingDirectory;                           // empty: inherit
  bool closeStdout = false;                               // start with stdout closed
  bool stdoutReaderGone = false;                          // stdout is a pipe whose reader closed
};

// A program started without waiting for it. Its input is written as far as the pipe takes it at
// once, the rest while waiting. Killed and reaped on destruction if nobody waited.
class StartedProcess {
 public:
  StartedProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});
  ~StartedProcess();
  StartedProcess(const StartedProcess&) = delete;
  StartedProcess& operator=(const StartedProcess&) = delete;

  pid_t pid() const { return pid_; }
  // True once the program has ended (it is then reaped; wait() collects what it wrote).
  bool finished();
  void kill(int signal);
  // Collects the output to its end and reaps the program.
  ProcessResult wait();

 private:
  void writeSomeInput();
  void reap(int options);

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::string input_;
  size_t written_ = 0;
  bool reaped_ = false;
  ProcessResult result_;
};

// Runs a program to completion and collects its output.
ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

// Where PATH finds a command (runProcess takes a path); the name itself when nowhere.
std::string onPath(const std::string& command);

// A native messaging frame around a JSON text.
std::string frame(const std::string& json);

}  // namespace morvane::test
