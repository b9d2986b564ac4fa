#include "atomic_file.h"

namespace morvane {

// Not yet built.
Status atomicFile(const std::string& path, std::string_view, mode_t) {
  return failSystem("open", path, ENOSYS);
}

}  // namespace morvane
