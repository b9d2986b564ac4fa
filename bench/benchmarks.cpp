// The measured rows of docs/BENCHMARKS.md. Each benchmark runs our side and its baseline
// alternately in the same process, so both see the same machine load, and reports our time, the
// baseline's and their ratio; scripts/bench.sh repeats them and takes medians.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "apply.h"
#include "download.h"
#include "files.h"
#include "native_messaging.h"
#include "paths.h"
#include "process_spawn.h"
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

bool wholeFrame(std::string_view bytes) {
  if (bytes.size() < 4) return false;
  const auto byte = [&bytes](size_t i) { return static_cast<uint32_t>(uint8_t(bytes[i])); };
  return bytes.size() >= 4 + (byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24);
}

// A host asked for one response, timed from its start until the browser would have the whole
// response frame. Its exit is reaped untimed, before `afterwards` puts the files back.
Side framedRoundTrip(
    Command command, std::vector<std::string> env, std::string request, std::string expected,
    Step afterwards = [] { return Status{}; }) {
  auto running = std::make_shared<std::optional<Child>>();
  Step run = [=]() -> Status {
    auto child = Child::spawn(command, env, request);
    if (!child) return std::unexpected(child.error());
    const std::string out = child->readOutput(wholeFrame);
    running->emplace(std::move(*child));
    if (out != expected) return fail(command.front() + " answered unexpectedly: " + out);
    return {};
  };
  Step reap = [=]() -> Status {
    const int exitStatus = running->has_value() ? (*running)->wait() : 0;
    running->reset();
    if (exitStatus != 0)
      return fail(command.front() + " exited with " + std::to_string(exitStatus));
    return afterwards();
  };
  return Side{run, reap};
}

// Runs commands one after the other; the first failure ends the run.
Status runCommands(const std::vector<Command>& commands) {
  const std::vector<std::string> env = environmentWith("LC_ALL", "C");
  for (const Command& command : commands) {
    auto spawned = spawnAndWait(command, env);
    if (!spawned) return std::unexpected(spawned.error());
    if (spawned->exitStatus != 0) return fail(command.front() + " failed");
  }
  return {};
}

std::string framed(const Response& response) {
  return test::frame(encodeResponse(response));
}

// The standard tools' way to apply an archive: sha256sum checks it against a check file, unzip
// unpacks it into a staging directory beside the extension directory, and two renames swap the
// directories (restoreExtension finds the backup by its name).
std::vector<Command> standardApply(const Scenario& scenario, const std::string& archive) {
  const std::string checkFile = archive + ".sha256";
  test::writeFile(checkFile, scenario.release().SHA256 + "  " + archive + "\n");
  const std::string parent = directoryPart(scenario.extensionDir());
  const std::string staging = parent + "/.morvane-stage-tools";
  return {{"sha256sum", "--check", "--quiet", checkFile},
          {"unzip", "-q", archive, "-d", staging},
          {"mv", scenario.extensionDir(), parent + "/.morvane-backup-tools"},
          {"mv", staging, scenario.extensionDir()}};
}

void statusRoundTrip(benchmark::State& state, const Setup& setup) {
  const Scenario& scenario = setup.scenario;
  const std::string expected = framed(currentResponse(std::string(installedVersion)));
  const std::string request = test::readWhole(scenario.statusFrameFile());
  const std::vector<std::string> env = environmentWith("HOME", scenario.home());
  sideBySide(state, framedRoundTrip({setup.host, scenario.callerOrigin()}, env, request, expected),
             framedRoundTrip({setup.floor}, env, request, expected));
}

void applyRelease(benchmark::State& state, const Setup& setup) {
  const Scenario& scenario = setup.scenario;
  const std::string archive = test::readWhole(scenario.archivePath());
  const Release release = scenario.release();
  const Step restore = [&] { return scenario.restoreExtension(); };
  Side ours{
      [&] { return applyArchive(scenario.extensionDir(), archive, systemRename, release).status; },
      restore};
  const std::vector<Command> tools = standardApply(scenario, scenario.archivePath());
  Side standard{[&] { return runCommands(tools); }, restore};
  sideBySide(state, ours, standard);
}

void updateOverTls(benchmark::State& state, const Setup& setup) {
  const Scenario& scenario = setup.scenario;
  const std::string expected = framed(updatedResponse(std::string(releaseVersion)));
  const std::string request = test::readWhole(scenario.updateFrameFile());
  const std::vector<std::string> env = environmentWith("HOME", scenario.home());
  const Step restore = [&] { return scenario.restoreExtension(); };
  const Side ours =
      framedRoundTrip({setup.host, scenario.callerOrigin()}, env, request, expected, restore);

  const std::string downloads = scenario.root() + "/downloads";
  const std::string archive = downloads + "/" + std::string(lastElement(archiveUrlPath));
  const std::string origin(releaseOrigin);
  std::vector<Command> tools{{"curl", "--silent", "--show-error", "--fail", "--cacert",
                              std::string(trustedCaFile), "--create-dirs", "-o",
                              downloads + "/description.json",
                              origin + std::string(descriptionUrlPath), "-o", archive,
                              origin + std::string(archiveUrlPath)}};
  for (Command& command : standardApply(scenario, archive)) tools.push_back(std::move(command));
  Side standard{[&] { return runCommands(tools); }, restore};
  sideBySide(state, ours, standard);
}

void signRelease(benchmark::State& state, const Setup& setup) {
  const Scenario& scenario = setup.scenario;
  const std::string archive = scenario.archivePath();
  const Command ours{setup.host,
                     "sign-release",
                     scenario.signingKeyFile(),
                     archive,
                     std::string(releaseVersion),
                     scenario.root() + "/signed.update.json"};
  const std::vector<Command> openssl{
      {"openssl", "dgst", "-sha256", "-out", scenario.root() + "/digest.txt", archive},
      {"openssl", "pkeyutl", "-sign", "-inkey", scenario.signingKeyPem(), "-rawin", "-in", archive,
       "-out", scenario.root() + "/signature.bin"}};
  sideBySide(state, Side{[&] { return runCommands({ours}); }},
             Side{[&] { return runCommands(openssl); }});
}

// Pairs per repetition: enough that one repetition outlasts a scheduler hiccup.
void registerAll(const Setup& setup) {
  auto add = [&setup](const char* name, void (*body)(benchmark::State&, const Setup&), int pairs) {
    benchmark::RegisterBenchmark(name, body, std::cref(setup))
        ->UseManualTime()
        ->Iterations(pairs)
        ->Unit(benchmark::kMillisecond);
  };
  add("status_round_trip", statusRoundTrip, 100);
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
