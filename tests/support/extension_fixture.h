#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "release.h"

// Fixture copies of the extension and release archives built from them, with switches for the
// faults an archive can carry.
namespace morvane::test {

// The manifest of a fixture copy: valid for the test release origin as it stands, and every field
// can be changed. Empty key and optional hosts are left out of the JSON.
struct FixtureManifest {
  std::string name = "Morvane 同步助手";
  int64_t manifestVersion = 3;
  std::string version = "2.2.0";
  std::string key;
  std::vector<std::string> permissions{"storage", "nativeMessaging"};
  std::vector<std::string> hostPermissions{std::string(MORVANE_TEST_ORIGIN) + "/*"};
  std::vector<std::string> optionalHostPermissions;
  std::string serviceWorker = "background.js";
};

std::string manifestJson(const FixtureManifest& manifest);

// One member as the ZIP builder writes it: by default a deflated regular Unix file, 0644.
struct ZipMember {
  std::string name;
  std::string data;
  bool deflate = true;
  uint8_t hostSystem = 3;
  uint32_t externalAttributes = 0100644u << 16;
  // When set, the data are stored and this method is then written over the records' own.
  std::optional<uint16_t> recordedMethod;
};

// The 13 files of a copy with this manifest, in the listed order. Every file's content names the
// version, so an updated copy can be told from the old one.
std::vector<ZipMember> extensionMembers(const FixtureManifest& manifest);

// Writes a copy into a directory, creating it.
void writeExtension(const std::string& dir, const FixtureManifest& manifest);

enum class ArchiveFault {
  None,
  ExtraEntry,      // a "notes.txt" after the 13 files
  DirectoryEntry,  // an "icons/" entry before the icons
  DuplicateName,   // "popup.js" a second time, same content
  SymlinkEntry,    // "popup.css" recorded as a Unix symbolic link
  MissingMember,   // no "popup.css"
  OtherMethod,     // "popup.css" recorded with method 12 (bzip2)
};

std::vector<ZipMember> withFault(std::vector<ZipMember> members, ArchiveFault fault);

// A ZIP file of exactly these members, in this order; repeated names are allowed.
std::string zipMembers(const std::vector<ZipMember>& members);
// A ZIP file of a directory's regular files, by sorted relative path, with one fault applied.
std::string zipDirectory(const std::string& dir, ArchiveFault fault = ArchiveFault::None);
// A ZIP file of a fixture copy with this manifest.
std::string zipExtension(const FixtureManifest& manifest, ArchiveFault fault = ArchiveFault::None);

// Byte patches of the first member with that name, in its local header and its central-directory
// record alike: a lying declared size, CRC-32 or compression method.
void patchDeclaredSize(std::string& zip, std::string_view member, uint32_t size);
void patchCrc(std::string& zip, std::string_view member, uint32_t crc);
void patchMethod(std::string& zip, std::string_view member, uint16_t method);

// The release triple that matches an archive exactly.
Release releaseFor(std::string_view zip, std::string version);

// Every path below a directory (relative, directories ending in "/") with file contents.
std::map<std::string, std::string> snapshotTree(const std::string& dir);

// The names of staging and backup directories in a directory.
std::vector<std::string> stagingEntries(const std::string& dir);
std::vector<std::string> backupEntries(const std::string& dir);

}  // namespace morvane::test
