#include "apply.h"

namespace morvane {

// Not yet built.
Status systemRename(const std::string& from, const std::string&) {
  return failSystem("rename", from, ENOSYS);
}
ApplyOutcome applyArchive(const std::string&, std::string_view, const RenameOperation&,
                          const Release&) {
  return ApplyOutcome{{}, fail("invalid_archive")};
}

}  // namespace morvane
