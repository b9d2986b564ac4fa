/*
 * Holds a non-blocking exclusive flock on a lock file and releases it in the destructor.
 */
#include "update_lock.h"

#include <fcntl.h>
#include <sys/file.h>

namespace morvane {

std::expected<UpdateLock, UpdateLock::Failure> UpdateLock::acquire(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!fd.valid()) return std::unexpected(Failure::CannotOpen);
  // LOCK_NB makes a held lock fail at once as Busy instead of waiting; the UniqueFd closes the
  // file on that path.
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return std::unexpected(Failure::Busy);
  return UpdateLock(std::move(fd));
}

// Unlocking happens before the descriptor is closed; with no valid descriptor both steps are
// skipped.
UpdateLock::~UpdateLock() {
  if (!fd_.valid()) return;
  ::flock(fd_.get(), LOCK_UN);
  fd_.reset();
}

}  // namespace morvane
