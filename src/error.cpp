/*
 * Words a platform failure as operation, path and strerror's reason, and keeps the errno for
 * callers.
 */
#include "error.h"

#include <cstring>

namespace morvane {

Error systemError(std::string_view operation, std::string_view path, int errnoValue) {
  std::string text(operation);
  text += ' ';
  text += path;
  text += ": ";
  text += std::strerror(errnoValue);
  return Error{std::move(text), errnoValue};
}

}  // namespace morvane
