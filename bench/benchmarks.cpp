// The measured rows of docs/BENCHMARKS.md. Each benchmark runs our side and its baseline
// alternately in the same process, so both see the same machine load, and reports our time, the
// baseline's and their ratio; scripts/bench.sh repeats them and takes medians.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "apply.h"
#include "download.h"
#include "files.h"
#include "native_messaging.h"
#include "paths.h"
#include "scenario.h"
#include "settings.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace morvane::bench {

namespace {

using Step = std::function<Status()>;
using Command = std::vector<std::string>;

// One contender: a timed step, and an untimed one that puts the files back for the next run.
struct Side {
  Step run;
  Step reset = [] { return Status{}; };
};

struct Setup {
  std::string host;   // the product executable, built with the loopback settings
  std::string floor;  // bench/floor_host.cpp
  Scenario scenario;
};

Status timed(const Side& side, double& total) {
  const auto start = std::chrono::steady_clock::now();
  Status ran = side.run();
  total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!ran) return ran;
  return side.reset();
}

Status inTurn(const Side& first, double& firstTotal, const Side& second, double& secondTotal) {
  if (auto ran = timed(first, firstTotal); !ran) return ran;
  return timed(second, secondTotal);
}

// Our side and the baseline take turns, the order swapping every pair so neither always runs
// second on caches the other warmed. The iteration time is our side's.
void sideBySide(benchmark::State& state, const Side& ours, const Side& baseline) {
  double oursTotal = 0, baselineTotal = 0;
  bool oursFirst = true;
  for (auto _ : state) {
    const double oursBefore = oursTotal;
    const Status ran = oursFirst ? inTurn(ours, oursTotal, baseline, baselineTotal)
                                 : inTurn(baseline, baselineTotal, ours, oursTotal);
    if (!ran) {
      state.SkipWithError(ran.error().text.c_str());
      return;
    }
    state.SetIterationTime(oursTotal - oursBefore);
    oursFirst = !oursFirst;
  }
  const double pairs = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = oursTotal * 1e3 / pairs;
  state.counters["baseline_ms"] = baselineTotal * 1e3 / pairs;
  state.counters["ratio"] = oursTotal / baselineTotal;
}

Status expectOutput(const test::ProcessResult& result, const std::string& expected,
                    std::string_view what) {
  if (result.exitStatus == 0 && result.out == expected && result.err.empty()) return {};
  return fail(std::string(what) + " answered unexpectedly: " + result.out + result.err);
}

// Runs commands one after the other, each found on PATH; the first failure ends the run.
Status runCommands(const std::vector<Command>& commands, const std::string& workingDirectory) {
  test::ProcessOptions options;
  options.workingDirectory = workingDirectory;
  for (Command command : commands) {
    command.front() = test::onPath(command.front());
    test::ProcessResult result = test::runProcess(command, options);
    if (result.exitStatus != 0) return fail(command.front() + " failed: " + result.err);
  }
  return {};
}

test::ProcessOptions hostOptions(const Scenario& scenario, const std::string& frameFile) {
  test::ProcessOptions options;
  options.env["HOME"] = scenario.home();
  options.input = test::readWhole(frameFile);
  return options;
}

std::string framed(const Response& response) {
  return test::frame(encodeResponse(response));
}

// sha256sum checks the archive (the check file names it relative to its directory), unzip
// unpacks it beside the extension directory, and two renames swap the directories.
std::vector<Command> standardApply(const Scenario& scenario, const std::string& archive) {
  const std::string parent = directoryPart(scenario.extensionDir());
  const std::string staging = parent + "/.morvane-stage-tools";
  return {{"sha256sum", "--check", "--quiet", scenario.checksumFile()},
          {"unzip", "-q", archive, "-d", staging},
          {"mv", scenario.extensionDir(), parent + "/.morvane-backup-tools"},
          {"mv", staging, scenario.extensionDir()}};
}

void statusRoundTrip(benchmark::State& state, const Setup& setup) {
  const Scenario& scenario = setup.scenario;
  const std::string expected = framed(currentResponse(std::string(installedVersion)));
  const auto options = hostOptions(scenario, scenario.statusFrameFile());
  Side host{[&] {
    return expectOutput(test::runProcess({setup.host, scenario.callerOrigin()}, options), expected,
                        "the host");
  }};
  Side floor{[&] {
    return expectOutput(test::runProcess({setup.floor}, options), expected, "the floor host");
  }};
  sideBySide(state, host, floor);
}

void applyRelease(benchmark::State& state, const Setup& setup) {
  const Scenario& scenario = setup.scenario;
  const std::string archive = test::readWhole(scenario.archivePath());
  const Release release = scenario.release();
  const Step restore = [&] { return scenario.restoreExtension(); };
  Side ours{
      [&] { return applyArchive(scenario.extensionDir(), archive, systemRename, release).status; },
      restore};
  Side tools{[&] {
               return runCommands(standardApply(scenario, scenario.archivePath()),
                                  directoryPart(scenario.archivePath()));
             },
             restore};
  sideBySide(state, ours, tools);
}

void updateOverTls(benchmark::State& state, const Setup& setup) {
  const Scenario& scenario = setup.scenario;
  const std::string expected = framed(updatedResponse(std::string(releaseVersion)));
  const auto options = hostOptions(scenario, scenario.updateFrameFile());
  const Step restore = [&] { return scenario.restoreExtension(); };
  Side host{[&] {
              return expectOutput(test::runProcess({setup.host, scenario.callerOrigin()}, options),
                                  expected, "the host");
            },
            restore};
  const std::string downloads = scenario.root() + "/downloads";
  const std::string archive = downloads + "/" + std::string(lastElement(archiveUrlPath));
  const std::string origin(releaseOrigin);
  std::vector<Command> fetchAndApply{
      {"curl", "--silent", "--show-error", "--fail", "--cacert", std::string(trustedCaFile), "-o",
       downloads + "/description.json", origin + std::string(descriptionUrlPath), "-o", archive,
       origin + std::string(archiveUrlPath)}};
  for (Command& command : standardApply(scenario, archive)) fetchAndApply.push_back(command);
  Side tools{[&] { return runCommands(fetchAndApply, downloads); }, restore};
  if (auto made = makeDirectories(downloads, 0700); !made) {
    state.SkipWithError(made.error().text.c_str());
    return;
  }
  sideBySide(state, host, tools);
}

void signRelease(benchmark::State& state, const Setup& setup) {
  const Scenario& scenario = setup.scenario;
  const std::string archive = scenario.archivePath();
  Side ours{[&] {
    return expectOutput(
        test::runProcess({setup.host, "sign-release", scenario.signingKeyFile(), archive,
                          std::string(releaseVersion), scenario.root() + "/signed.update.json"}),
        "", "sign-release");
  }};
  Side openssl{[&] {
    return runCommands(
        {{"openssl", "dgst", "-sha256", "-out", scenario.root() + "/digest.txt", archive},
         {"openssl", "pkeyutl", "-sign", "-inkey", scenario.signingKeyPem(), "-rawin", "-in",
          archive, "-out", scenario.root() + "/signature.bin"}},
        scenario.root());
  }};
  sideBySide(state, ours, openssl);
}

// Pairs per repetition: enough that one repetition outlasts a scheduler hiccup.
void registerAll(const Setup& setup) {
  auto add = [&setup](const char* name, void (*body)(benchmark::State&, const Setup&), int pairs) {
    benchmark::RegisterBenchmark(name, body, std::cref(setup))
        ->UseManualTime()
        ->Iterations(pairs)
        ->Unit(benchmark::kMillisecond);
  };
  add("status_round_trip", statusRoundTrip, 40);
  add("apply_archive", applyRelease, 4);
  add("update_over_tls", updateOverTls, 4);
  add("sign_release", signRelease, 4);
}

}  // namespace

}  // namespace morvane::bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc != 4) {
    std::fprintf(stderr, "usage: morvane-bench [benchmark flags] HOST FLOOR_HOST SCENARIO_DIR\n");
    return 2;
  }
  static const morvane::bench::Setup setup{argv[1], argv[2], morvane::bench::Scenario(argv[3])};
  morvane::bench::registerAll(setup);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
