/*
 * Writes the whole content into a new temporary file, created exclusively in the target's
 * directory, and then renames it onto the target. createTemporary chooses the name and opens it.
 * fill sets the mode, writes the data and flushes it through that descriptor. atomicFile closes
 * the file and renames it, and a ScopeExit unlinks the temporary until the rename succeeds.
 */
#include "atomic_file.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include "crypto.h"
#include "files.h"
#include "paths.h"
#include "platform.h"

namespace morvane {

namespace {

constexpr std::string_view temporaryPrefix = ".morvane-write-";

struct TemporaryFile {
  std::string path;
  UniqueFd fd;
};

// Created exclusively, so an existing file is never opened; a taken name draws a new number.
Result<TemporaryFile> createTemporary(const std::string& directory) {
  ensureSodium();
  for (;;) {
    TemporaryFile temporary;
    temporary.path =
        joinPath({directory, std::string(temporaryPrefix) + std::to_string(randombytes_random())});
    temporary.fd =
        UniqueFd(::open(temporary.path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (temporary.fd.valid()) return temporary;
    if (errno != EEXIST) return failSystem("open", temporary.path);
  }
}

// The mode is set on the descriptor, where the file-creation mask does not reduce it.
Status fill(const TemporaryFile& temporary, std::string_view data, mode_t mode) {
  if (::fchmod(temporary.fd.get(), mode) != 0) return failSystem("chmod", temporary.path);
  // One write call only: a partial write is not retried but reported as a short write with EIO.
  const ssize_t written = ::write(temporary.fd.get(), data.data(), data.size());
  if (written < 0) return failSystem("write", temporary.path);
  if (static_cast<size_t>(written) != data.size())
    return std::unexpected(Error{"write " + temporary.path + ": short write", EIO});
  return platform::flushToStorage(temporary.fd.get(), temporary.path);
}

}  // namespace

Status atomicFile(const std::string& path, std::string_view data, mode_t mode) {
  auto created = createTemporary(directoryPart(path));
  if (!created) return std::unexpected(created.error());
  TemporaryFile& temporary = *created;
  ScopeExit removeTemporary([&] { ::unlink(temporary.path.c_str()); });

  const Status filled = fill(temporary, data, mode);
  // The descriptor is closed even when fill failed, and errno is saved at once because the checks
  // below make calls that may overwrite it; a fill error is reported in preference to a close
  // error.
  const int closed = temporary.fd.close();
  const int closeErrno = errno;
  if (!filled) return filled;
  if (closed != 0) return failSystem("close", temporary.path, closeErrno);
  // Both names sit in the same directory, so rename swaps the target in a single step.
  if (::rename(temporary.path.c_str(), path.c_str()) != 0)
    return failSystem("rename", temporary.path + " " + path);
  removeTemporary.dismiss();  // the name is the target's now
  return {};
}

}  // namespace morvane
