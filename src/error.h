#pragma once

#include <cerrno>
#include <expected>
#include <string>
#include <string_view>

namespace morvane {

// The one error value of the program: a text that callers compare, plus the errno of a platform
// failure (0 for the program's own texts) so that "not found" can be told apart.
struct Error {
  std::string text;
  int sysErrno = 0;

  bool isNotFound() const { return sysErrno == ENOENT; }
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string text) {
  return std::unexpected(Error{std::move(text)});
}

// A platform failure worded as "<operation> <path>: <reason>".
Error systemError(std::string_view operation, std::string_view path, int errnoValue);
inline std::unexpected<Error> failSystem(std::string_view operation, std::string_view path,
                                         int errnoValue = errno) {
  return std::unexpected(systemError(operation, path, errnoValue));
}

}  // namespace morvane
