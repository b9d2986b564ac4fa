#include "publisher.h"

namespace morvane {

Status publish(const std::vector<std::string>&) {
  return fail("usage: keygen KEY | sign-release KEY ZIP VERSION OUTPUT");
}

}  // namespace morvane
