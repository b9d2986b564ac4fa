#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "files.h"

// Starting programs for a measurement: posix_spawn, the input written to standard input, standard
// output read. fork() would copy the benchmark's page tables on every start, a cost that is no
// part of either side yet would be added to both.
namespace morvane::bench {

class Child {
 public:
  // Starts `argv` (argv[0] found on PATH) with the environment `env` ("NAME=value" entries) and
  // standard error inherited, writes the input and closes its standard input.
  static Result<Child> spawn(const std::vector<std::string>& argv,
                             const std::vector<std::string>& env, std::string_view input);
  Child(Child&& other) noexcept;
  Child& operator=(Child&&) = delete;
  ~Child();

  // Reads standard output to its end, or only until `whole` says the bytes so far are complete.
  std::string readOutput(const std::function<bool(std::string_view)>& whole = {});
  // Reaps the child: its exit status, -1 when a signal ended it.
  int wait();

 private:
  Child(pid_t pid, UniqueFd out) : pid_(pid), out_(std::move(out)) {}
  pid_t pid_;
  UniqueFd out_;
};

struct Spawned {
  int exitStatus = -1;
  std::string out;
};

// Runs a program to its end.
Result<Spawned> spawnAndWait(const std::vector<std::string>& argv,
                             const std::vector<std::string>& env, std::string_view input = {});

// This process's environment with one variable set.
std::vector<std::string> environmentWith(const std::string& name, const std::string& value);

}  // namespace morvane::bench
