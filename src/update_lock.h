#pragma once

#include <expected>
#include <string>

#include "files.h"

namespace morvane {

// The exclusive advisory lock that keeps updates apart across processes. It lives with the open
// file: released (unlock, then close) when the object goes, or by the system if the process dies.
class UpdateLock {
 public:
  enum class Failure {
    CannotOpen,  // the lock file could not be opened or created
    Busy,        // the lock was not granted at once
  };

  // Opens (creating with mode 0600, never truncating) and locks without waiting.
  static std::expected<UpdateLock, Failure> acquire(const std::string& path);

  UpdateLock(UpdateLock&&) noexcept = default;
  UpdateLock& operator=(UpdateLock&&) = delete;
  ~UpdateLock();

 private:
  explicit UpdateLock(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

}  // namespace morvane
