#include "archive.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "files.h"
#include "paths.h"

namespace morvane {

namespace {

// Host systems of the "version made by" field whose file-type bits we read. The MS-DOS
// directory bit is honoured for hosts 0, 11 and 14; every other host's entries count as regular
// files (a directory entry can never carry one of the listed names anyway).
inline constexpr uint8_t hostMsDos = 0;
inline constexpr uint8_t hostUnix = 3;
inline constexpr uint8_t hostDosLike11 = 11;
inline constexpr uint8_t hostVfat = 14;
inline constexpr uint8_t hostOsX = 19;

inline constexpr uint32_t msDosDirectoryBit = 0x10;

// Unix file types as the archive records them (upper 16 bits of the external attributes).
inline constexpr uint32_t unixTypeMask = 0170000;
inline constexpr std::array<uint32_t, 6> unixRefusedTypes{
    0040000,  // directory
    0120000,  // symbolic link
    0010000,  // named pipe
    0140000,  // socket
    0060000,  // block device
    0020000,  // character device
};

inline constexpr uint64_t readLimit = maxMemberBytes + 1;

bool isListedFile(std::string_view name) {
  return std::ranges::find(archiveFiles, name) != archiveFiles.end();
}

Status writeNewFile(const std::string& path, std::string_view data) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd.valid()) return failSystem("open", path);
  size_t written = 0;
  while (written < data.size()) {
    ssize_t n = ::write(fd.get(), data.data() + written, data.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failSystem("write", path);
    }
    written += static_cast<size_t>(n);
  }
  if (fd.close() != 0) return failSystem("close", path);
  return {};
}

// The checks on one entry's record before its data are touched; keeps the running sum.
Status checkEntry(const ZipEntry& entry, std::set<std::string>& seen, uint64_t& declaredSum) {
  if (!isListedFile(entry.name)) return fail("unsafe_archive");
  if (seen.contains(entry.name)) return fail("unsafe_archive");
  if (!isRegularFileEntry(entry)) return fail("unsafe_archive");
  seen.insert(entry.name);
  declaredSum += entry.size;
  // The own-size check comes second: it also catches a huge size that wrapped the sum.
  if (declaredSum > maxMemberBytes) return fail("unsafe_archive");
  if (entry.size > maxMemberBytes) return fail("unsafe_archive");
  return {};
}

Status unpackEntry(const ZipArchive& archive, const ZipEntry& entry,
                   const std::string& stagingDir) {
  auto opened = archive.read(entry, readLimit);
  if (!opened) return std::unexpected(opened.error());
  if (!*opened || opened->value().size() > maxMemberBytes) return fail("unsafe_archive");
  const std::string target = stagingDir + "/" + entry.name;
  if (auto made = makeDirectories(directoryPart(target), 0700); !made) return made;
  return writeNewFile(target, opened->value());
}

}  // namespace

bool isRegularFileEntry(const ZipEntry& entry) {
  switch (entry.hostSystem) {
    case hostUnix:
    case hostOsX:
      return std::ranges::find(unixRefusedTypes, (entry.externalAttributes >> 16) & unixTypeMask) ==
             unixRefusedTypes.end();
    case hostMsDos:
    case hostDosLike11:
    case hostVfat:
      return (entry.externalAttributes & msDosDirectoryBit) == 0;
    default:
      return true;
  }
}

Status stageArchive(const ZipArchive& archive, const std::string& stagingDir) {
  std::set<std::string> seen;
  uint64_t declaredSum = 0;
  for (uint64_t index = 0; index < archive.entryCount(); ++index) {
    auto entry = archive.entry(index);
    if (!entry) return fail("unsafe_archive");
    if (auto checked = checkEntry(*entry, seen, declaredSum); !checked) return checked;
    if (auto unpacked = unpackEntry(archive, *entry, stagingDir); !unpacked) return unpacked;
  }
  if (seen.size() != archiveFiles.size()) return fail("incomplete_archive");
  return {};
}

}  // namespace morvane
