#pragma once

#include <string>

namespace morvane::test {

// A fresh directory under the system temporary directory (by its real path, so no symbolic
// link is in it), removed with everything below it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

 private:
  std::string path_;
};

// Writes a file, creating missing parent directories.
void writeFile(const std::string& path, const std::string& content);
std::string readWhole(const std::string& path);
bool exists(const std::string& path);
unsigned fileMode(const std::string& path);  // permission bits

}  // namespace morvane::test
