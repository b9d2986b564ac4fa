#include "process_spawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <utility>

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

}  // namespace

Result<Child> Child::spawn(const std::vector<std::string>& argv,
                           const std::vector<std::string>& env, std::string_view input) {
  auto in = makePipe();
  if (!in) return std::unexpected(in.error());
  auto out = makePipe();
  if (!out) return std::unexpected(out.error());
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  ScopeExit destroyActions([&actions] { posix_spawn_file_actions_destroy(&actions); });
  posix_spawn_file_actions_adddup2(&actions, in->read.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out->write.get(), STDOUT_FILENO);

  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, argv.front().c_str(), &actions, nullptr,
                                     pointers(argv).data(), pointers(env).data());
  if (spawned != 0) return failSystem("posix_spawn", argv.front(), spawned);
  Child child(pid, std::move(out->read));
  in->read.reset();
  out->write.reset();
  // Inputs here are far smaller than a pipe's buffer, so writing first cannot block.
  if (auto wrote = writeAll(in->write.get(), input); !wrote) return std::unexpected(wrote.error());
  return child;
}

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), out_(std::move(other.out_)) {}

Child::~Child() {
  if (pid_ > 0) wait();
}

std::string Child::readOutput(const std::function<bool(std::string_view)>& whole) {
  std::string out;
  char buffer[65536];
  while (!whole || !whole(out)) {
    const ssize_t n = ::read(out_.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

int Child::wait() {
  out_.reset();
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Result<Spawned> spawnAndWait(const std::vector<std::string>& argv,
                             const std::vector<std::string>& env, std::string_view input) {
  auto child = Child::spawn(argv, env, input);
  if (!child) return std::unexpected(child.error());
  Spawned result;
  result.out = child->readOutput();
  result.exitStatus = child->wait();
  return result;
}

std::vector<std::string> environmentWith(const std::string& name, const std::string& value) {
  std::vector<std::string> env{name + "=" + value};
  for (char** entry = environ; *entry != nullptr; ++entry)
    if (!std::string_view(*entry).starts_with(name + "=")) env.emplace_back(*entry);
  return env;
}

}  // namespace morvane::bench
