#pragma once

#include <string>

#include "error.h"

// The browser's native messaging frame: a 32-bit little-endian length, then that many bytes of
// JSON, in both directions.
namespace morvane {

inline constexpr uint32_t maxRequestBytes = 65536;

struct Request {
  std::string Action;
};

struct Response {
  bool OK = false;
  std::string Code;           // omitted when empty
  std::string HelperVersion;  // omitted when empty
  std::string Version;        // omitted when empty
  bool Updated = false;       // omitted when false
};

// The three shapes the host answers with.
Response failureResponse(std::string code);
Response currentResponse(std::string version);
Response updatedResponse(std::string version);

// Reads one request with read(2), never consuming a byte past its body. The action is "status"
// or "update"; a stream failure comes back unchanged, every other failure as "invalid_request".
Result<std::string> readRequest(int fd);

// The compact JSON of a response.
std::string encodeResponse(const Response& response);

// Writes the length in one write and the JSON in a second; nothing is retried.
Status writeResponse(int fd, const Response& response);

}  // namespace morvane
