/*
 * Provides private test directories and small file helpers. TempDir creates a unique directory
 * under TMPDIR, or /tmp when that is unset or empty, and keeps its resolved real path. On
 * destruction it adds owner permissions to subdirectories and then deletes the whole tree. The
 * free functions write, read and stat single paths.
 */
#include "support/temp_dir.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace morvane::test {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/morvane-test-XXXXXX";
  // Either failure aborts the process instead of throwing.
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  char real[PATH_MAX];
  if (::realpath(pattern.c_str(), real) == nullptr) std::abort();
  path_ = real;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Tests may leave read-only directories behind; make them removable first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    if (it->is_directory(ignored) && !it->is_symlink(ignored))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

// Truncates any existing file; the bytes are written unchanged.
void writeFile(const std::string& path, const std::string& content) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// lstat does not follow a final symbolic link, so a dangling link counts as existing.
bool exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

unsigned fileMode(const std::string& path) {
  struct stat info {};
  // Reports the link itself for a symbolic link, and 0 when lstat fails; the mask keeps the
  // setuid, setgid and sticky bits along with the permissions.
  if (::lstat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

}  // namespace morvane::test
