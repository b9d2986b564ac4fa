/*
 * Carries out the install command: it parses the flags, checks the browser, loads any stored
 * configuration and finds the extension copies, then records each copy under its ID, upgrading
 * those below the legacy threshold. Only after every copy is recorded does it create the helper
 * directory, copy the running executable there, and write config.json and the host manifests, in
 * that order, so the manifests name a helper file that is already in place. The first failure
 * stops the run.
 */
#include "installer.h"

#include <unistd.h>

#include <cstdlib>

#include "apply.h"
#include "atomic_file.h"
#include "config.h"
#include "discovery.h"
#include "download.h"
#include "extension_id.h"
#include "files.h"
#include "flags.h"
#include "host_manifest.h"
#include "manifest.h"
#include "paths.h"
#include "platform.h"
#include "settings.h"
#include "version.h"

namespace morvane {

namespace {

// Fixed texts for the user; each is the error text or standard output line of one outcome below.
constexpr std::string_view unsupportedBrowser = "仅支持 Chrome / Edge";
constexpr std::string_view unreadableConfig = "现有助手配置无法读取";
constexpr std::string_view noExtensionFound =
    "未找到扩展。请将已安装的 Morvane 扩展原文件夹拖到安装命令后，或使用 install --extension-path "
    "路径";
constexpr std::string_view notTheExtension = "请选择已安装的 Morvane 扩展原目录";
constexpr std::string_view downloadFailed = "下载已签名新版失败，请稍后重试";
constexpr std::string_view upgradeFailed = "原目录更新失败，已保留备份";
constexpr std::string_view upgradedLine =
    "已更新旧扩展：请在扩展管理页点击 Morvane 的重新加载图标一次。\n";

struct InstallOptions {
  std::string extensionPath;
  std::string browser;
};

Result<InstallOptions> parseOptions(const std::vector<std::string>& args) {
  std::string diagnostics;
  auto parsed = installFlags().parse(args, diagnostics);
  // Diagnostics go to standard error whatever the outcome; parse adds to them only on failure or a
  // help request.
  writeMessage(STDERR_FILENO, diagnostics);
  if (!parsed) return std::unexpected(parsed.error());
  // Both keys exist, because parse fills every defined flag with its default first.
  return InstallOptions{parsed->values["extension-path"], parsed->values["browser"]};
}

Result<std::string> homeDirectory() {
  const char* home = std::getenv("HOME");
  // An empty HOME counts as undefined.
  if (home == nullptr || *home == '\0') return fail("$HOME is not defined");
  return std::string(home);
}

// A missing config.json (or helper data directory) is a first installation.
Result<Targets> storedTargets() {
  auto stored = readConfig();
  if (stored) return std::move(*stored);
  // Any other read error becomes the fixed unreadable-configuration text.
  if (stored.error().isNotFound()) return Targets{};
  return fail(std::string(unreadableConfig));
}

// Every legacy copy downloads the release on its own; nothing is kept between copies.
Status upgradeLegacyCopy(const std::string& path) {
  auto downloaded = downloadRelease();
  // The specific download error is dropped in favour of one fixed text.
  if (!downloaded) return fail(std::string(downloadFailed));
  ApplyOutcome applied = applyArchive(path, downloaded->archive, systemRename, downloaded->release);
  if (!applied.status) return fail(std::string(upgradeFailed));
  writeMessage(STDOUT_FILENO, upgradedLine);
  return {};
}

// Validates, upgrades when below the legacy threshold, and records the copy under the ID of the
// manifest it had before any upgrade.
Status recordCandidate(const Target& candidate, Targets& targets) {
  ManifestResult read = readManifest(candidate.Path);
  if (!read.status) return fail(std::string(notTheExtension));
  // A result below zero means the copy's version is older than legacyThreshold.
  if (compareVersions(read.manifest.Version, legacyThreshold) < 0) {
    if (auto upgraded = upgradeLegacyCopy(candidate.Path); !upgraded) return upgraded;
  }
  // The ID comes from the manifest read before any upgrade; a stored entry with the same ID is
  // overwritten by this copy.
  targets[extensionID(candidate.Path, read.manifest.Key)] = candidate;
  return {};
}

// The path the system started us under, never argv[0] or a PATH search.
Result<std::string> runningExecutable() {
  return executableFrom(platform::executablePath(), platform::startDirectory());
}

Status placeHelperCopy(const std::string& helperCopy) {
  auto executable = runningExecutable();
  if (!executable) return std::unexpected(executable.error());
  auto bytes = readFile(*executable);
  if (!bytes) return std::unexpected(bytes.error());
  return atomicFile(helperCopy, *bytes, 0755);
}

}  // namespace

Result<std::string> executableFrom(std::string path, const Result<std::string>& startDirectory) {
  if (path.empty()) return fail("cannot find executable path");
  // An absolute path needs no start directory, so a failure to find one does not matter here.
  if (path.starts_with('/')) return path;
  if (!startDirectory) return std::unexpected(startDirectory.error());
  // A leading "./" is dropped, so "./tool" under "/home/u" gives "/home/u/tool"; a bare "./" of
  // two bytes is kept.
  if (path.size() > 2 && path.starts_with("./")) path.erase(0, 2);
  return *startDirectory + "/" + path;
}

FlagSet installFlags() {
  return FlagSet("install", {
                                {"extension-path", "", "Existing Morvane extension directory"},
                                {"browser", "chrome", "chrome or edge"},
                            });
}

Status install(const std::vector<std::string>& args) {
  auto options = parseOptions(args);
  if (!options) return std::unexpected(options.error());
  if (!isBrowserKey(options->browser)) return fail(std::string(unsupportedBrowser));
  auto home = homeDirectory();
  if (!home) return std::unexpected(home.error());
  const std::string appSupportDir = appSupportDirFor(*home);

  auto targets = storedTargets();
  if (!targets) return std::unexpected(targets.error());
  auto candidates = findCandidates(appSupportDir, options->extensionPath, options->browser);
  if (!candidates) return std::unexpected(candidates.error());
  // A discovery that finds nothing fails before any file is written.
  if (candidates->empty()) return fail(std::string(noExtensionFound));
  // The first candidate that fails stops the run; copies already upgraded stay upgraded, but no
  // helper file has been written yet.
  for (const auto& [path, candidate] : *candidates) {
    if (auto recorded = recordCandidate(candidate, *targets); !recorded) return recorded;
  }

  const std::string helperDir = supportDir();
  if (auto made = makeDirectories(helperDir, 0700); !made) return made;
  const std::string helperCopy = joinPath({helperDir, "morvane-updater"});
  if (auto placed = placeHelperCopy(helperCopy); !placed) return placed;
  if (auto written = atomicFile(joinPath({helperDir, "config.json"}), encodeConfig(*targets), 0600);
      !written)
    return written;
  if (auto registered = writeHostManifests(appSupportDir, helperCopy, *targets); !registered)
    return registered;

  // The count includes targets kept from an earlier configuration, not only this run's candidates.
  writeMessage(STDOUT_FILENO, "安装完成，已连接 " + std::to_string(targets->size()) +
                                  " 个 Morvane 扩展。回到网页点击「重新检测」。\n");
  return {};
}

}  // namespace morvane
