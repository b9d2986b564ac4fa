/*
 * Tests fetchBounded and downloadRelease against a local HTTPS ReleaseServer whose per-path
 * Behaviour scripts the status, framing, declared length, truncation and stalls. fetchBounded
 * returns the whole body, or the error text "download_failed". downloadRelease fetches the signed
 * description first and verifies it. Only then does it fetch the archive, bounded by the signed
 * size. requestedPaths records every request that reached the server, so tests can prove a request
 * was never made.
 */
#include "download.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "crypto.h"
#include "support/release_server.h"

namespace morvane {
namespace {

using namespace std::chrono_literals;
using test::archivePath;
using test::Behaviour;
using test::Certificate;
using test::descriptionPath;
using test::Framing;
using test::ReleaseServer;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

// Arbitrary bytes: downloadRelease hands the archive on as received, so its content is only
// compared.
const std::string archive = "PK\x03\x04 an archive's bytes";
// These are the two paths downloadRelease requests, description first, as the requestedPaths
// checks below show.
const std::string description(descriptionPath);
const std::string archiveUrl(archivePath);

// A short limit keeps a stalled body from holding the test for the product's 25 seconds.
constexpr auto shortTimeLimit = 2000ms;

// A path is resolved against the server's URL unless an explicit url is given. The default limit
// is descriptionLimit, which the cases below show to be 16384 bytes.
Result<std::string> fetch(const std::string& path, int64_t limit = descriptionLimit,
                          std::string_view url = {}) {
  HttpsClient client(shortTimeLimit);
  return fetchBounded(client, url.empty() ? ReleaseServer::url(path) : std::string(url), limit);
}

void expectDownloadFailed(const Result<std::string>& body) {
  // The streamed message is only built when the assertion fails, and then body holds a value to
  // measure.
  ASSERT_FALSE(body) << body->size() << " bytes returned";
  EXPECT_EQ(body.error().text, "download_failed");
}

struct FetchCase {
  std::string name;
  Behaviour behaviour;
  int64_t expectedBytes;  // -1: "download_failed"
};

// Lets gtest print a case by its name rather than dumping the Behaviour's bytes.
void PrintTo(const FetchCase& c, std::ostream* out) {
  *out << c.name;
}

class FetchBounded : public ::testing::TestWithParam<FetchCase> {};

TEST_P(FetchBounded, AnswersTheServersBehaviour) {
  ReleaseServer server;
  // The file's content only matters where the behaviour does not replace it with a generated body.
  test::writeFile(server.root() + description, "a file that is served as it is");
  server.setBehaviour(description, GetParam().behaviour);
  auto body = fetch(description);
  if (GetParam().expectedBytes < 0) {
    expectDownloadFailed(body);
  } else {
    ASSERT_TRUE(body) << body.error().text;
    EXPECT_EQ(static_cast<int64_t>(body->size()), GetParam().expectedBytes);
  }
}

Behaviour status(int code) {
  return Behaviour().withStatus(code);
}
Behaviour generated(int64_t size, Framing framing) {
  return Behaviour().withBodySize(size).withFraming(framing);
}

// Any status other than the success path fails, including 204, 206 and 304. The limit is
// inclusive: 16384 bytes pass and 16385 fail under length, close and chunked framing alike. A 4
// MiB close-framed body fails too, so the read stops at the limit. Truncation sends 100 of 1000
// bytes, and stalling after 10 bytes must hit the 2000 ms limit. Case names become test names
// through the generator below.
INSTANTIATE_TEST_SUITE_P(
    Cases, FetchBounded,
    ::testing::Values(
        FetchCase{"Status204", status(204), -1}, FetchCase{"Status206", status(206), -1},
        FetchCase{"Status304", status(304), -1}, FetchCase{"Status404", status(404), -1},
        FetchCase{"Status500", status(500), -1},
        FetchCase{"ExactlyTheLimitWithLength", generated(16384, Framing::Length), 16384},
        FetchCase{"ExactlyTheLimitUntilClose", generated(16384, Framing::Close), 16384},
        FetchCase{"ExactlyTheLimitChunked", generated(16384, Framing::Chunked), 16384},
        FetchCase{"OverTheLimitWithLength", generated(16385, Framing::Length), -1},
        FetchCase{"OverTheLimitUntilClose", generated(16385, Framing::Close), -1},
        FetchCase{"OverTheLimitChunked", generated(16385, Framing::Chunked), -1},
        FetchCase{"FarOverTheLimitUntilClose", generated(4 << 20, Framing::Close), -1},
        // Declared too long: refused on the announcement, whatever follows.
        FetchCase{"DeclaredOverTheLimit", Behaviour().withBodySize(10).withDeclaredLength(16385),
                  -1},
        FetchCase{"Truncated", Behaviour().withBodySize(1000).withSendOnly(100), -1},
        FetchCase{"TruncatedChunked",
                  Behaviour().withBodySize(1000).withFraming(Framing::Chunked).withSendOnly(100),
                  -1},
        FetchCase{"Stalled", Behaviour().withBodySize(1000).withStallAfter(10), -1},
        FetchCase{"StalledWithoutLength",
                  Behaviour().withBodySize(1000).withFraming(Framing::Close).withStallAfter(10),
                  -1}),
    [](const auto& info) { return info.param.name; });

// Each redirect code is tried with a relative and an absolute Location, and the target is never
// requested.
TEST(FetchBoundedRedirects, AreNeverFollowed) {
  ReleaseServer server;
  test::writeFile(server.root() + "/moved", "the new location");
  for (int code : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(code);
    server.setBehaviour(description, Behaviour().withStatus(code).withLocation("/moved"));
    expectDownloadFailed(fetch(description));
    server.setBehaviour(description,
                        Behaviour().withStatus(code).withLocation(ReleaseServer::url("/moved")));
    expectDownloadFailed(fetch(description));
  }
  EXPECT_THAT(server.requestedPaths(), Not(Contains("/moved")));
}

// The certificate is rejected before any HTTP request reaches the server, hence the empty request
// list.
TEST(FetchBoundedCertificates, AnUntrustedOrMisnamedServerIsRefused) {
  for (Certificate certificate : {Certificate::Untrusted, Certificate::WrongHost}) {
    ReleaseServer server(certificate);
    test::writeFile(server.root() + description, "served");
    expectDownloadFailed(fetch(description));
    EXPECT_TRUE(server.requestedPaths().empty());
  }
}

TEST(FetchBoundedTransport, PlainHttpAndAnUnreachableServerFail) {
  // Port 1 on loopback has no listener; plain http must fail as well as the unreachable https
  // server.
  expectDownloadFailed(fetch("", descriptionLimit, "http://127.0.0.1:1/x"));
  expectDownloadFailed(fetch("", descriptionLimit, "https://127.0.0.1:1/x"));
}

TEST(FetchBoundedOutput, NothingReachesStandardOutputOrError) {
  ReleaseServer server;
  test::writeFile(server.root() + description, "a body that must not be printed");
  // Both a served and a refused fetch run under capture, so neither success nor failure prints
  // anything.
  server.setBehaviour(archiveUrl, status(404));
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  auto served = fetch(description);
  auto refused = fetch(archiveUrl);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(served);
  EXPECT_FALSE(refused);
}

TEST(DownloadRelease, ReturnsTheVerifiedReleaseAndItsArchive) {
  ReleaseServer server;
  const Release signed_ = test::writeSignedRelease(server.root(), "2.3.0", archive);

  auto downloaded = downloadRelease(shortTimeLimit);
  ASSERT_TRUE(downloaded) << downloaded.error().text;
  EXPECT_EQ(downloaded->archive, archive);
  EXPECT_EQ(downloaded->release.Version, "2.3.0");
  EXPECT_EQ(downloaded->release.SHA256, signed_.SHA256);
  EXPECT_EQ(downloaded->release.Size, static_cast<int64_t>(archive.size()));
  // Exactly two requests, description then archive, in that order.
  EXPECT_THAT(server.requestedPaths(), ElementsAre(description, archiveUrl));
}

// The 16384-byte limit also holds for the description inside downloadRelease. Padding with spaces
// keeps the signature valid while only the length changes.
TEST(DownloadRelease, ADescriptionOfExactlyTheLimitIsVerifiedAndOneByteMoreIsNot) {
  ReleaseServer server;
  test::writeSignedRelease(server.root(), "2.3.0", archive);
  const std::string signedText = test::readWhole(server.root() + description);
  // Trailing whitespace keeps the signed description valid at any length.
  test::writeFile(server.root() + description,
                  signedText + std::string(16384 - signedText.size(), ' '));
  EXPECT_TRUE(downloadRelease(shortTimeLimit));

  test::writeFile(server.root() + description,
                  signedText + std::string(16385 - signedText.size(), ' '));
  // At 16385 bytes, both length and close framing fail the same way.
  for (Framing framing : {Framing::Length, Framing::Close}) {
    server.setBehaviour(description, Behaviour().withFraming(framing));
    auto downloaded = downloadRelease(shortTimeLimit);
    ASSERT_FALSE(downloaded);
    EXPECT_EQ(downloaded.error().text, "download_failed");
  }
}

// A redirect on the description stops before the archive is asked for. After the reset, a redirect
// on the archive fails too. The request list shows two description requests, one archive request
// and no /moved.
TEST(DownloadRelease, ARedirectOnEitherUrlFailsWithoutRequestingTheNewLocation) {
  ReleaseServer server;
  test::writeSignedRelease(server.root(), "2.3.0", archive);
  test::writeFile(server.root() + "/moved", archive);
  server.setBehaviour(description, Behaviour().withStatus(302).withLocation("/moved"));
  auto downloaded = downloadRelease(shortTimeLimit);
  ASSERT_FALSE(downloaded);
  EXPECT_EQ(downloaded.error().text, "download_failed");

  server.setBehaviour(description, Behaviour{});
  server.setBehaviour(archiveUrl, Behaviour().withStatus(307).withLocation("/moved"));
  downloaded = downloadRelease(shortTimeLimit);
  ASSERT_FALSE(downloaded);
  EXPECT_EQ(downloaded.error().text, "download_failed");
  EXPECT_THAT(server.requestedPaths(), ElementsAre(description, description, archiveUrl));
}

TEST(DownloadRelease, AFailedVerificationNeverRequestsTheArchive) {
  ReleaseServer server;
  test::writeSignedRelease(server.root(), "2.3.0", archive);
  const std::string path = server.root() + description;

  // A description signed with a freshly generated key fails as invalid_signature. A signed size of
  // 0 fails as invalid_release. In both cases the archive is never requested.
  test::writeFile(path, test::signedDescription("2.3.0", archive, *generateSigningKey()));
  auto downloaded = downloadRelease(shortTimeLimit);
  ASSERT_FALSE(downloaded);
  EXPECT_EQ(downloaded.error().text, "invalid_signature");

  test::writeFile(path, test::signedDescription("2.3.0", ""));  // signed size 0
  downloaded = downloadRelease(shortTimeLimit);
  ASSERT_FALSE(downloaded);
  EXPECT_EQ(downloaded.error().text, "invalid_release");

  EXPECT_THAT(server.requestedPaths(), ElementsAre(description, description));
}

// The signed Size bounds the archive read: one byte over fails under both length and chunked
// framing.
TEST(DownloadRelease, TheArchiveIsBoundedByTheSignedSize) {
  ReleaseServer server;
  test::writeSignedRelease(server.root(), "2.3.0", archive);
  const std::string path = server.root() + archiveUrl;

  test::writeFile(path, archive + "!");
  for (Framing framing : {Framing::Length, Framing::Chunked}) {
    server.setBehaviour(archiveUrl, Behaviour().withFraming(framing));
    auto downloaded = downloadRelease(shortTimeLimit);
    ASSERT_FALSE(downloaded);
    EXPECT_EQ(downloaded.error().text, "download_failed");
  }

  // A shorter body is handed on; its length check comes later.
  test::writeFile(path, archive.substr(1));
  auto downloaded = downloadRelease(shortTimeLimit);
  ASSERT_TRUE(downloaded) << downloaded.error().text;
  EXPECT_EQ(downloaded->archive, archive.substr(1));
}

TEST(DownloadRelease, AStalledArchiveFailsAtTheTimeLimit) {
  ReleaseServer server;
  test::writeSignedRelease(server.root(), "2.3.0", archive);
  // Stalling after 5 bytes must end at the 2000 ms client limit with download_failed.
  server.setBehaviour(archiveUrl, Behaviour().withStallAfter(5));
  auto downloaded = downloadRelease(shortTimeLimit);
  ASSERT_FALSE(downloaded);
  EXPECT_EQ(downloaded.error().text, "download_failed");
}

}  // namespace
}  // namespace morvane
