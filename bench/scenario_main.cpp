// Prepares and resets the files of a benchmark run for scripts/bench.sh.
#include <cstdio>
#include <string_view>

#include "scenario.h"

int main(int argc, char** argv) {
  const std::string_view command = argc == 3 ? argv[1] : "";
  if (command != "create" && command != "restore" && command != "origin") {
    std::fprintf(stderr, "usage: morvane-bench-scenario create|restore|origin DIR\n");
    return 2;
  }
  const morvane::bench::Scenario scenario(argv[2]);
  if (command == "create") scenario.create();
  if (command == "origin") std::printf("%s\n", scenario.callerOrigin().c_str());
  if (command == "restore") {
    if (auto restored = scenario.restoreExtension(); !restored) {
      std::fprintf(stderr, "%s\n", restored.error().text.c_str());
      return 1;
    }
  }
  return 0;
}
