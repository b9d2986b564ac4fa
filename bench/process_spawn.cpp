#include "process_spawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "files.h"

extern char** environ;

namespace morvane::bench {

namespace {

std::vector<char*> pointers(const std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (const std::string& text : texts) result.push_back(const_cast<char*>(text.c_str()));
  result.push_back(nullptr);
  return result;
}

struct Pipe {
  UniqueFd read, write;
};

Result<Pipe> makePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return failSystem("pipe", "");
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

Status writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failSystem("write", "standard input of the child");
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

std::string readToEnd(int fd) {
  std::string out;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return out;
    out.append(buffer, static_cast<size_t>(n));
  }
}

}  // namespace

Result<Spawned> spawnAndWait(const std::vector<std::string>& argv,
                             const std::vector<std::string>& env, std::string_view input) {
  auto in = makePipe();
  auto out = makePipe();
  if (!in || !out) return std::unexpected(in ? out.error() : in.error());
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  ScopeExit destroyActions([&actions] { posix_spawn_file_actions_destroy(&actions); });
  posix_spawn_file_actions_adddup2(&actions, in->read.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out->write.get(), STDOUT_FILENO);

  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, argv.front().c_str(), &actions, nullptr,
                                     pointers(argv).data(), pointers(env).data());
  if (spawned != 0) return failSystem("posix_spawn", argv.front(), spawned);
  in->read.reset();
  out->write.reset();
  // A request is far smaller than a pipe's buffer, so writing first cannot block on the child.
  const Status wrote = writeAll(in->write.get(), input);
  in->write.reset();
  Spawned result;
  result.out = readToEnd(out->read.get());
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!wrote) return std::unexpected(wrote.error());
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::vector<std::string> environmentWith(const std::string& name, const std::string& value) {
  std::vector<std::string> env{name + "=" + value};
  for (char** entry = environ; *entry != nullptr; ++entry)
    if (!std::string_view(*entry).starts_with(name + "=")) env.emplace_back(*entry);
  return env;
}

}  // namespace morvane::bench
