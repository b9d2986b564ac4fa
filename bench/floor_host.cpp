// The least a native messaging host can do: read one framed request and write a fixed framed
// response. The benchmarks compare the real host's "status" round trip with this program, so it
// is a C++ program like the host (the standard library loaded, a std::string for the body) and
// nothing more.
#include <unistd.h>

#include <cstdint>
#include <string>

namespace {

bool readExactly(char* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(STDIN_FILENO, buffer + done, size - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The real host's answer to "status" for the benchmark's copy, framed.
constexpr char response[] =
    "\x36\0\0\0"
    R"({"ok":true,"helper_version":"1.1.0","version":"2.2.0"})";

}  // namespace

int main() {
  unsigned char header[4];
  if (!readExactly(reinterpret_cast<char*>(header), sizeof header)) return 0;
  const uint32_t length =
      header[0] | (header[1] << 8) | (header[2] << 16) | (static_cast<uint32_t>(header[3]) << 24);
  if (length > 65536) return 0;
  std::string body(length, '\0');
  if (!readExactly(body.data(), body.size())) return 0;
  [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, response, sizeof response - 1);
  return 0;
}
