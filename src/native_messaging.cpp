/*
 * Handles native-message framing over file descriptors: each message is a 4-byte little-endian
 * length followed by that many bytes of JSON. readRequest reads one frame, checks its length and
 * decodes a strict object whose only accepted key is action, with the value status or update. The
 * response builders fill a Response. encodeResponse writes it compactly with only the members that
 * are set, and writeResponse frames it the same way.
 */
#include "native_messaging.h"

#include <unistd.h>

#include "json_read.h"
#include "json_write.h"
#include "settings.h"

namespace morvane {

namespace {

// Fills the buffer completely; the end of input before that is a failure.
Status readExactly(int fd, char* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::read(fd, buffer + done, size - done);
    if (n < 0) {
      // A read interrupted by a signal is retried instead of being treated as an error.
      if (errno == EINTR) continue;
      return failSystem("read", "standard input");
    }
    // Input that closes before any byte gives plain EOF, and input that closes partway gives
    // unexpected EOF, so a closed pipe can be told from a cut-off message.
    if (n == 0) return fail(done == 0 ? "EOF" : "unexpected EOF");
    done += static_cast<size_t>(n);
  }
  return {};
}

Status writeAll(int fd, const std::string& bytes) {
  ssize_t n;
  do {
    // The single write call is retried only on EINTR. A partial write is reported as a short write
    // and is not continued.
    n = ::write(fd, bytes.data(), bytes.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) return failSystem("write", "standard output");
  if (static_cast<size_t>(n) != bytes.size()) return fail("short write");
  return {};
}

}  // namespace

Response failureResponse(std::string code) {
  Response response;
  response.Code = std::move(code);
  response.HelperVersion = std::string(helperVersion);
  return response;
}

Response currentResponse(std::string version) {
  Response response;
  response.OK = true;
  response.HelperVersion = std::string(helperVersion);
  response.Version = std::move(version);
  return response;
}

Response updatedResponse(std::string version) {
  Response response = currentResponse(std::move(version));
  response.Updated = true;
  return response;
}

Result<std::string> readRequest(int fd) {
  unsigned char header[4];
  if (auto read = readExactly(fd, reinterpret_cast<char*>(header), 4); !read)
    return std::unexpected(read.error());
  // Little-endian: bytes 0x0d 0x00 0x00 0x00 give length 13. The top byte is widened to uint32_t
  // before the shift by 24.
  const uint32_t length =
      header[0] | (header[1] << 8) | (header[2] << 16) | (static_cast<uint32_t>(header[3]) << 24);
  if (length == 0 || length > maxRequestBytes) return fail("invalid_request");
  // The buffer exists only once the length has passed its check.
  std::string body(length, '\0');
  if (auto read = readExactly(fd, body.data(), length); !read) return std::unexpected(read.error());
  Request request;
  if (!json::decodeDocument(body, {json::textField("action", request.Action)}, json::Mode::Strict))
    return fail("invalid_request");
  // Any other action is rejected, including the empty one left when the key was absent or null.
  if (request.Action != "status" && request.Action != "update") return fail("invalid_request");
  return request.Action;
}

std::string encodeResponse(const Response& response) {
  json::Writer writer(json::Writer::Layout::Compact);
  // ok is always written first. The other members appear only when non-empty or true.
  writer.beginObject().member("ok", response.OK);
  if (!response.Code.empty()) writer.member("code", response.Code);
  if (!response.HelperVersion.empty()) writer.member("helper_version", response.HelperVersion);
  if (!response.Version.empty()) writer.member("version", response.Version);
  if (response.Updated) writer.member("updated", true);
  writer.endObject();
  return writer.take();
}

Status writeResponse(int fd, const Response& response) {
  const std::string json = encodeResponse(response);
  const uint32_t length = static_cast<uint32_t>(json.size());
  std::string header(4, '\0');
  // Uses the same little-endian byte order that readRequest decodes.
  for (int i = 0; i < 4; ++i) header[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
  if (auto written = writeAll(fd, header); !written) return written;
  return writeAll(fd, json);
}

}  // namespace morvane
