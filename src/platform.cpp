/*
 * Picks the macOS or Linux form of each call at compile time with __APPLE__. The start directory
 * lives in a function-local static, filled by recordStartDirectory or on the first startDirectory
 * call. Later calls return that first result, even when it is an error.
 */
#include "platform.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <optional>
#include <vector>

#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

namespace morvane::platform {

Status flushToStorage(int fd, const std::string& path) {
#ifdef __APPLE__
  if (::fcntl(fd, F_FULLFSYNC) == 0) return {};
  // These errno values mean the file system does not offer the full flush, so plain fsync is
  // tried; any other error is reported.
  if (errno != ENOTSUP && errno != ENOTTY && errno != EINVAL) return failSystem("sync", path);
#endif
  if (::fsync(fd) != 0) return failSystem("sync", path);
  return {};
}

std::string executablePath() {
#ifdef __APPLE__
  uint32_t size = 0;
  // Called with a null buffer, this only stores the needed size in size.
  _NSGetExecutablePath(nullptr, &size);
  std::vector<char> buffer(size + 1, '\0');
  if (_NSGetExecutablePath(buffer.data(), &size) != 0) return {};
  return std::string(buffer.data());
#else
  std::vector<char> buffer(PATH_MAX + 1, '\0');
  // readlink writes no terminating zero, so the copy is bounded by n.
  ssize_t n = ::readlink("/proc/self/exe", buffer.data(), PATH_MAX);
  if (n <= 0) return {};
  return std::string(buffer.data(), static_cast<size_t>(n));
#endif
}

namespace {
std::optional<Result<std::string>>& recordedStart() {
  static std::optional<Result<std::string>> start;
  return start;
}

Result<std::string> currentDirectory() {
  std::vector<char> buffer(PATH_MAX + 1, '\0');
  if (::getcwd(buffer.data(), buffer.size()) == nullptr) return failSystem("getwd", ".");
  return std::string(buffer.data());
}
}  // namespace

void recordStartDirectory() {
  recordedStart() = currentDirectory();
}

Result<std::string> startDirectory() {
  // Without an earlier record, the directory current at this first call becomes the recorded one.
  if (!recordedStart()) recordStartDirectory();
  return *recordedStart();
}

}  // namespace morvane::platform
