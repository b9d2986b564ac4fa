#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <utility>

#include "error.h"

// File-system services shared by every part of the program. Errors name the operation and path.
namespace morvane {

// Reads a whole file. A missing file gives an error whose isNotFound() is true.
Result<std::string> readFile(const std::string& path);

// Creates a directory and any missing parents with the given mode; existing ones stay as they are.
Status makeDirectories(const std::string& path, mode_t mode);

// Writes a message for people to a stream, retrying short writes. A stream that fails or closed
// is not an error: the messages are a courtesy and never change what the program does.
void writeMessage(int fd, std::string_view text);

// Removes a path and everything below it, ignoring failures.
void removeTree(const std::string& path);

// Creates a new directory "<dir>/<prefix><random decimal>" with the given mode, drawing a new
// number on a collision, and returns its path.
Result<std::string> makeUniqueDirectory(const std::string& dir, std::string_view prefix,
                                        mode_t mode);

// Runs a clean-up on every way out of a scope unless dismissed.
template <class F>
class ScopeExit {
 public:
  explicit ScopeExit(F action) : action_(std::move(action)) {}
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;
  ~ScopeExit() {
    if (armed_) action_();
  }
  void dismiss() { armed_ = false; }

 private:
  F action_;
  bool armed_ = true;
};

// An owned file descriptor, closed on destruction.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now and reports the result of close(2); afterwards the object holds nothing.
  int close();
  void reset();

 private:
  int fd_ = -1;
};

}  // namespace morvane
