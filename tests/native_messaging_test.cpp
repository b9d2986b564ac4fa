/*
 * Tests the native messaging frame reader and the response encoder. readFrom writes the bytes to a
 * temporary file, rewinds it, calls readRequest on its descriptor, and then collects whatever
 * readRequest left unread. This checks both the parsed action and that reading stops at the end of
 * the body. A frame is a four-byte little-endian length followed by the body, built here by
 * lengthBytes or test::frame.
 */
#include "native_messaging.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "support/process.h"

namespace morvane {
namespace {

// Feeds bytes to readRequest through a pipe and reports what is left unread afterwards.
struct ReadOutcome {
  // The action name or the error from readRequest.
  Result<std::string> action;
  // Bytes still readable from the descriptor after readRequest returns.
  std::string leftOver;
};

ReadOutcome readFrom(const std::string& bytes) {
  // A file rather than a pipe, so inputs above the pipe's capacity need no second thread.
  FILE* file = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  // Flushes stdio's buffer so the bytes are in the file before it is read through the raw
  // descriptor.
  std::fflush(file);
  const int fd = ::fileno(file);
  ::lseek(fd, 0, SEEK_SET);
  // readRequest consumes from offset 0, and the loop below drains whatever it did not read.
  ReadOutcome outcome{readRequest(fd), {}};
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) outcome.leftOver.append(buffer, n);
  std::fclose(file);
  return outcome;
}

std::string lengthBytes(uint32_t n) {
  // Least significant byte first. For example, 70000 (0x11170) gives 0x70, 0x11, 0x01, 0x00.
  return std::string{static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                     static_cast<char>((n >> 16) & 0xFF), static_cast<char>(n >> 24)};
}

TEST(ReadRequest, AcceptsTheTwoActions) {
  EXPECT_EQ(readFrom(test::frame(R"({"action":"status"})")).action, "status");
  // Key matching ignores case, but value matching does not, as the "STATUS" refusal below shows.
  EXPECT_EQ(readFrom(test::frame(R"({"ACTION":"update"})")).action, "update");
  std::string big = R"({"action":"status"})";
  // A body of exactly 65536 bytes is accepted. 65537 is refused below.
  big += std::string(65536 - big.size(), ' ');
  EXPECT_EQ(readFrom(test::frame(big)).action, "status");
}

TEST(ReadRequest, RefusesBadFrames) {
  // The big-endian case reads as little-endian 0x12000000, far above the limit.
  const std::pair<const char*, std::string> cases[] = {
      {"empty input", ""},
      {"short length", std::string("\x05\x00", 2)},
      {"length 0", lengthBytes(0)},
      {"length 65537", lengthBytes(65537) + "{}"},
      {"big-endian length", std::string("\x00\x00\x00\x12", 4) + R"({"action":"status"})"},
      {"body shorter than length", lengthBytes(30) + R"({"action":"status"})"},
      {"action in capitals", test::frame(R"({"action":"STATUS"})")},
      {"extra key", test::frame(R"({"action":"status","x":1})")},
      {"empty object", test::frame("{}")},
      {"null action", test::frame(R"({"action":null})")},
      {"number action", test::frame(R"({"action":1})")},
      {"array", test::frame("[]")},
      {"two objects", test::frame(R"({"action":"status"}{})")},
  };
  for (const auto& [name, bytes] : cases) EXPECT_FALSE(readFrom(bytes).action.has_value()) << name;
}

TEST(ReadRequest, NeverReadsPastTheBody) {
  ReadOutcome ok = readFrom(test::frame(R"({"action":"status"})") + "NEXT");
  EXPECT_EQ(ok.leftOver, "NEXT");
  // A declared length of 70000 is refused on the length alone, so the four bytes after it stay
  // unread.
  ReadOutcome tooLong = readFrom(lengthBytes(70000) + "BODY");
  EXPECT_EQ(tooLong.action.error().text, "invalid_request");
  EXPECT_EQ(tooLong.leftOver, "BODY");
}

TEST(WriteResponse, WritesTheThreeShapesByteForByte) {
  EXPECT_EQ(encodeResponse(failureResponse("busy")),
            R"({"ok":false,"code":"busy","helper_version":"1.1.0"})");
  // 51 bytes of JSON. The written frame below is 4 + 51 = 55 bytes, with 0x33 (51) as its first
  // length byte.
  EXPECT_EQ(encodeResponse(failureResponse("busy")).size(), 51u);
  // "restore_required" is 12 characters longer than "busy", so 51 + 12 = 63.
  EXPECT_EQ(encodeResponse(failureResponse("restore_required")).size(), 63u);
  EXPECT_EQ(encodeResponse(currentResponse("2.3.0")),
            R"({"ok":true,"helper_version":"1.1.0","version":"2.3.0"})");
  // 36 bytes is exactly {"ok":true,"helper_version":"1.1.0"}, so an empty version drops the
  // version member altogether.
  EXPECT_EQ(encodeResponse(currentResponse("")).size(), 36u);
  EXPECT_EQ(encodeResponse(updatedResponse("2.4")),
            R"({"ok":true,"helper_version":"1.1.0","version":"2.4","updated":true})");

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_TRUE(writeResponse(fds[1], failureResponse("busy")));
  ::close(fds[1]);
  char buffer[128];
  ssize_t n = ::read(fds[0], buffer, sizeof buffer);
  ::close(fds[0]);
  ASSERT_EQ(n, 55);
  EXPECT_EQ(std::string(buffer, 4), std::string("\x33\x00\x00\x00", 4));
}

}  // namespace
}  // namespace morvane
