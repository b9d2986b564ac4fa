#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "error.h"

// Starting a program for a measurement: posix_spawn, the input written to its standard input, its
// standard output read to the end, then reaped. fork() would copy the benchmark's page tables on
// every start, a cost that is no part of either side yet would be added to both.
namespace morvane::bench {

struct Spawned {
  int exitStatus = -1;  // -1 when killed by a signal
  std::string out;
};

// Runs `argv` (argv[0] found on PATH) with the environment `env` ("NAME=value" entries) and
// standard error inherited.
Result<Spawned> spawnAndWait(const std::vector<std::string>& argv,
                             const std::vector<std::string>& env, std::string_view input = {});

// This process's environment with one variable set.
std::vector<std::string> environmentWith(const std::string& name, const std::string& value);

}  // namespace morvane::bench
