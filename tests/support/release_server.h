#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "release.h"
#include "support/temp_dir.h"

// A real HTTPS release server on 127.0.0.1:MORVANE_TEST_PORT (tests/support/release_server.py),
// with a test PKI in MORVANE_TEST_PKI whose ca.pem the test executable trusts.
namespace morvane::test {

inline constexpr std::string_view descriptionPath = "/static/downloads/morvane-connect.update.json";
inline constexpr std::string_view archivePath = "/static/downloads/morvane-connect.zip";

// The certificate the server presents.
enum class Certificate {
  Trusted,    // for IP 127.0.0.1, signed by the test CA
  WrongHost,  // for the name wrong-host.morvane.example, signed by the test CA
  Untrusted,  // for IP 127.0.0.1, self-signed
};

enum class Framing {
  Length,   // Content-Length (declaredLength, or the true length)
  Close,    // no length: the body ends when the connection closes
  Chunked,  // Transfer-Encoding: chunked
};

// How the server answers one URL path. The defaults serve the file below root() as it is. Built
// with the chained setters, e.g. Behaviour().withStatus(302).withLocation("/elsewhere").
struct Behaviour {
  int status = 200;                 // 204 and 304 carry no body
  std::string location;             // a Location header when not empty
  std::optional<int64_t> bodySize;  // this many "x" bytes instead of the file
  Framing framing = Framing::Length;
  std::optional<int64_t> declaredLength;  // announced instead of the true length
  std::optional<int64_t> sendOnly;        // send this many body bytes, then close (truncated)
  std::optional<int64_t> stallAfter;      // send this many body bytes, then sleep
  int stallSeconds = 60;

  Behaviour& withStatus(int value) { return status = value, *this; }
  Behaviour& withLocation(std::string value) { return location = std::move(value), *this; }
  Behaviour& withBodySize(int64_t value) { return bodySize = value, *this; }
  Behaviour& withFraming(Framing value) { return framing = value, *this; }
  Behaviour& withDeclaredLength(int64_t value) { return declaredLength = value, *this; }
  Behaviour& withSendOnly(int64_t value) { return sendOnly = value, *this; }
  Behaviour& withStallAfter(int64_t value, int seconds = 60) {
    stallAfter = value;
    stallSeconds = seconds;
    return *this;
  }
};

// Creates the test PKI once (race-free), holds an exclusive lock for its whole lifetime so only
// one server uses the fixed port at a time, starts the server, waits until it accepts
// connections, and stops and reaps it on destruction. Throws std::runtime_error when it cannot
// start.
class ReleaseServer {
 public:
  explicit ReleaseServer(Certificate certificate = Certificate::Trusted);
  ~ReleaseServer();
  ReleaseServer(const ReleaseServer&) = delete;
  ReleaseServer& operator=(const ReleaseServer&) = delete;

  // The directory served: a URL path P is the file root() + P.
  std::string root() const { return dir_ / "www"; }
  // MORVANE_TEST_ORIGIN + path.
  static std::string url(std::string_view path);

  // Sets how one URL path (such as descriptionPath) is answered from the next request on.
  void setBehaviour(std::string_view path, const Behaviour& behaviour);
  // Every request target received so far, in order.
  std::vector<std::string> requestedPaths() const;

 private:
  void writeControl() const;
  void stop();

  TempDir dir_;
  int lockFd_ = -1;
  pid_t pid_ = -1;
  std::vector<std::pair<std::string, Behaviour>> behaviours_;
};

// The test PKI directory (MORVANE_TEST_PKI), created on first use: ca.pem, and per certificate
// <name>.pem and <name>.key for "server", "wrong-host" and "untrusted".
std::string testPki();

// The test publisher key (tests/fixtures/test-publisher.key, seed followed by public half).
std::string testSigningKey();

// Signs a description for the archive with the given key (the test key by default).
std::string signedDescription(std::string_view version, std::string_view archive,
                              std::string_view signingKey = {});

// Writes a signed release into a served directory: the archive and its description at their
// URL paths. Returns the release triple that was signed.
Release writeSignedRelease(const std::string& root, std::string_view version,
                           std::string_view archive);

}  // namespace morvane::test
