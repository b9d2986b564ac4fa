// The request reader on a real descriptor, as the host reads standard input. Besides not
// crashing it must never read a byte past the announced body, and accept only the two actions.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "files.h"
#include "native_messaging.h"

namespace {

uint32_t announcedLength(const uint8_t* data) {
  return data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<uint32_t>(data[3]) << 24);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int memory = ::memfd_create("request", MFD_CLOEXEC);
  if (memory < 0) std::abort();
  if (::ftruncate(memory, 0) != 0 ||
      ::pwrite(memory, data, size, 0) != static_cast<ssize_t>(size) ||
      ::lseek(memory, 0, SEEK_SET) != 0)
    std::abort();

  auto action = morvane::readRequest(memory);
  const off_t consumed = ::lseek(memory, 0, SEEK_CUR);
  if (size >= 4) {
    const uint32_t length = announcedLength(data);
    const bool bodyAllowed = length > 0 && length <= morvane::maxRequestBytes;
    const off_t allowed = bodyAllowed ? 4 + static_cast<off_t>(length) : 4;
    if (consumed > allowed) std::abort();
  } else if (action) {
    std::abort();
  }
  if (action && *action != "status" && *action != "update") std::abort();
  return 0;
}
