/*
 * Implements the POSIX file services: whole-file reads, recursive and unique directory creation,
 * best-effort message writes, tree removal and the owning descriptor.
 */
#include "files.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "paths.h"

namespace morvane {

Result<std::string> readFile(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return failSystem("open", path);
  std::string data;
  struct stat info {};
  // The fstat size is only a capacity hint; reading still runs to end of file whatever it said.
  if (::fstat(fd.get(), &info) == 0 && info.st_size > 0) data.reserve(info.st_size);
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failSystem("read", path);
    }
    if (n == 0) break;
    data.append(buffer, static_cast<size_t>(n));
  }
  return data;
}

Status makeDirectories(const std::string& path, mode_t mode) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    // An existing entry that is not a directory fails as ENOTDIR rather than being replaced.
    if (S_ISDIR(info.st_mode)) return {};
    return failSystem("mkdir", path, ENOTDIR);
  }
  std::string parent = directoryPart(path);
  // Recursion stops once the parent no longer differs from the path, or is "." or "/".
  if (parent != path && parent != "." && parent != "/") {
    if (auto made = makeDirectories(parent, mode); !made) return made;
  }
  // EEXIST is accepted because another process may create the directory between the stat and the
  // mkdir.
  if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return failSystem("mkdir", path);
  return {};
}

void writeMessage(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes also ends the loop, which would otherwise spin without progress.
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

void removeTree(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

Result<std::string> makeUniqueDirectory(const std::string& dir, std::string_view prefix,
                                        mode_t mode) {
  for (;;) {
    std::string path = dir + "/" + std::string(prefix) + std::to_string(randombytes_random());
    if (::mkdir(path.c_str(), mode) == 0) return path;
    // mkdir fails with EEXIST on a taken name, so a successful creation proves the path is new.
    if (errno != EEXIST) return failSystem("mkdir", path);
  }
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // Without this check, reset would close the very descriptor about to be kept.
  if (this != &other) {
    reset();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

int UniqueFd::close() {
  int result = fd_ >= 0 ? ::close(fd_) : 0;
  fd_ = -1;
  return result;
}

void UniqueFd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace morvane
