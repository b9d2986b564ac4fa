/*
 * Runs a child program with its standard streams on pipes, feeding it input and collecting stdout
 * and stderr without deadlock. The constructor forks and writes whatever input fits into a
 * non-blocking pipe. wait then polls, writing the rest as the pipe drains and reading both outputs
 * until each reaches end of file, and only then reaps the child. Options can close the child's
 * stdout, or the parent's read end, to test a vanished reader.
 */
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace morvane::test {

namespace {

// Close-on-exec, so that a program started from another thread at the same moment does not
// inherit this one's pipe ends and keep them open.
void makePipe(int fds[2]) {
  if (::pipe2(fds, O_CLOEXEC) != 0) std::abort();
}

// End of file, or any error other than EINTR, closes the descriptor and sets it to -1, which drops
// it from wait's poll set.
void drainInto(int& fd, std::string& sink) {
  char buffer[65536];
  ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n > 0) {
    sink.append(buffer, static_cast<size_t>(n));
  } else if (n == 0 || errno != EINTR) {
    ::close(fd);
    fd = -1;
  }
}

[[noreturn]] void execChild(const std::vector<std::string>& argv, const ProcessOptions& options,
                            int in, int out, int err) {
  ::dup2(in, 0);
  if (options.closeStdout)
    ::close(1);
  else
    ::dup2(out, 1);
  ::dup2(err, 2);
  // An empty optional unsets the variable, so a test can remove something inherited.
  for (const auto& [name, value] : options.env) {
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
  // Exit 126 marks a failed chdir and 127 a failed exec. execv does not search PATH, so argv[0]
  // must be a path, which onPath can supply.
  if (!options.workingDirectory.empty() && ::chdir(options.workingDirectory.c_str()) != 0)
    ::_exit(126);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ::execv(args[0], args.data());
  ::_exit(127);
}

}  // namespace

StartedProcess::StartedProcess(const std::vector<std::string>& argv, const ProcessOptions& options)
    : input_(options.input) {
  ::signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  makePipe(in);
  makePipe(out);
  makePipe(err);
  pid_ = ::fork();
  if (pid_ < 0) std::abort();
  if (pid_ == 0) execChild(argv, options, in[0], out[1], err[1]);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
  if (options.stdoutReaderGone) {
    ::close(out_);
    out_ = -1;
  }
  ::fcntl(in_, F_SETFL, O_NONBLOCK);
  writeSomeInput();
}

StartedProcess::~StartedProcess() {
  // An unreaped child is killed and waited for, so no zombie outlives the object.
  if (!reaped_) {
    kill(SIGKILL);
    reap(0);
  }
  for (int fd : {in_, out_, err_})
    if (fd >= 0) ::close(fd);
}

void StartedProcess::writeSomeInput() {
  while (in_ >= 0 && written_ < input_.size()) {
    ssize_t n = ::write(in_, input_.data() + written_, input_.size() - written_);
    if (n > 0) {
      written_ += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      return;  // the pipe is full: the rest goes while waiting
    } else {
      // Any other failure, such as EPIPE, counts as everything written, so the loop stops and the
      // pipe closes.
      written_ = input_.size();  // the reader is gone
    }
  }
  if (in_ >= 0 && written_ == input_.size()) {
    ::close(in_);
    in_ = -1;
  }
}

void StartedProcess::reap(int options) {
  int status = 0;
  pid_t done;
  do {
    done = ::waitpid(pid_, &status, options);
  } while (done < 0 && errno == EINTR);
  // With WNOHANG a still-running child gives 0, which leaves reaped_ false.
  if (done != pid_) return;
  reaped_ = true;
  // A child ended by a signal gets exitStatus -1 together with the signal number.
  result_.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result_.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

bool StartedProcess::finished() {
  if (!reaped_) reap(WNOHANG);
  return reaped_;
}

void StartedProcess::kill(int signal) {
  if (!reaped_) ::kill(pid_, signal);
}

ProcessResult StartedProcess::wait() {
  while (out_ >= 0 || err_ >= 0) {
    std::vector<pollfd> fds;
    if (out_ >= 0) fds.push_back({out_, POLLIN, 0});
    if (err_ >= 0) fds.push_back({err_, POLLIN, 0});
    if (in_ >= 0) fds.push_back({in_, POLLOUT, 0});
    // A failed poll, for example an interrupted one, is retried.
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    for (const pollfd& p : fds) {
      if (!p.revents) continue;
      if (p.fd == out_)
        drainInto(out_, result_.out);
      else if (p.fd == err_)
        drainInto(err_, result_.err);
      else
        writeSomeInput();
    }
  }
  // If both outputs closed before all input was written, the input pipe is closed here so the
  // child is not left waiting for more.
  if (in_ >= 0) {
    ::close(in_);
    in_ = -1;
  }
  if (!reaped_) reap(0);
  return result_;
}

ProcessResult runProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  return StartedProcess(argv, options).wait();
}

std::string onPath(const std::string& command) {
  const char* path = std::getenv("PATH");
  // An unset PATH falls back to /usr/bin:/bin. An empty entry means the current directory, and if
  // nothing matches the bare command is returned.
  std::istringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + command;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return command;
}

std::string frame(const std::string& json) {
  std::string bytes(4, '\0');
  const uint32_t n = static_cast<uint32_t>(json.size());
  // The length prefix is 4 bytes, little-endian: a 2-byte body "{}" becomes 02 00 00 00 followed
  // by the body.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
  return bytes + json;
}

}  // namespace morvane::test
