/*
 * Checks verifyEnvelope against a table of descriptions, each giving the error text it must yield,
 * or none if it must verify, and then checks the compact writers encodeRelease and encodeEnvelope.
 * Helpers build the JSON by hand. validPayload fills version, sha256 and size. envelope wraps
 * base64 text in payload and signature keys. signedWith signs the exact payload bytes before
 * encoding them. Two precomputed strings, a signature over validPayload() and that payload's
 * base64, are mixed with altered parts so that each case breaks one thing.
 */
#include "release.h"

#include <gtest/gtest.h>

#include <optional>

#include "codec.h"
#include "crypto.h"
#include "support/release_server.h"

namespace morvane {
namespace {

const std::string digest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

std::string testPublicKey() {
  return std::string(publicHalf(test::testSigningKey()));
}

// Adds only the braces, so callers control member order, spacing and any extra keys byte for byte.
std::string payloadWith(std::string_view members) {
  return "{" + std::string(members) + "}";
}

// Values go in as raw JSON text: size "3" yields "size":3, while passing a quoted value makes size
// a JSON string, as SizeAsString does.
std::string validPayload(std::string_view size = "3", std::string_view sha = digest,
                         std::string_view version = "2.3.0") {
  return payloadWith(R"("version":")" + std::string(version) + R"(","sha256":")" +
                     std::string(sha) + R"(","size":)" + std::string(size));
}

// extra is pasted after the signature member and before the closing brace, so it must begin with a
// comma to add a third key, as in ThirdKey.
std::string envelope(std::string_view payloadText, std::string_view signatureText,
                     std::string_view extra = "") {
  return R"({"payload":")" + std::string(payloadText) + R"(","signature":")" +
         std::string(signatureText) + "\"" + std::string(extra) + "}";
}

// A description whose signature is made with the given key over exactly these payload bytes.
std::string signedWith(std::string_view payload, const std::string& key) {
  return envelope(encodeBase64(payload), encodeBase64(signDetached(payload, key)));
}
std::string signedPayload(std::string_view payload) {
  return signedWith(payload, test::testSigningKey());
}

struct EnvelopeCase {
  std::string name;
  std::string description;
  std::optional<std::string> error;  // none: it verifies
  // Every case uses the test key's public half unless it names another; PublicKey31Bytes and
  // PublicKey33Bytes cut one byte off it or add one.
  std::string publicKey = testPublicKey();
};

// Lets gtest print a failing case by its name rather than as raw bytes.
void PrintTo(const EnvelopeCase& c, std::ostream* out) {
  *out << c.name;
}

class VerifyEnvelope : public ::testing::TestWithParam<EnvelopeCase> {};

TEST_P(VerifyEnvelope, GivesTheExpectedOutcome) {
  const EnvelopeCase& c = GetParam();
  auto release = verifyEnvelope(c.description, c.publicKey);
  if (c.error) {
    // gtest builds the streamed message only when the assertion fails, that is when release holds
    // a value, so the dereference never touches an error result.
    ASSERT_FALSE(release) << "verified: " << release->Version;
    EXPECT_EQ(release.error().text, *c.error);
  } else {
    // The message is built only on failure, when release holds an error, so error() is valid
    // there.
    EXPECT_TRUE(release) << release.error().text;
  }
}

// Signed over validPayload() with its defaults. Pairing it with payload64 keeps a case valid,
// while pairing it with other payload bytes makes the signature fail, as in
// UnsignedMalformedPayload.
const std::string signature = encodeBase64(signDetached(validPayload(), test::testSigningKey()));
const std::string payload64 = encodeBase64(validPayload());

// The size cases fix the accepted range at 1 through 4194304 (4 × 1024 × 1024): 0, 4194305, -1 and
// a quoted "3" fail. sha256 must be exactly 64 hex digits, in either case. The two
// malformed-payload cases show that a payload that is not JSON counts as a bad signature unless it
// is signed.
INSTANTIATE_TEST_SUITE_P(
    Cases, VerifyEnvelope,
    ::testing::Values(
        EnvelopeCase{"Valid", signedPayload(validPayload()), std::nullopt},
        EnvelopeCase{"KeysInCapitals",
                     R"({"PAYLOAD":")" + payload64 + R"(","Signature":")" + signature + "\"}",
                     std::nullopt},
        EnvelopeCase{"Base64WithLineBreaks",
                     envelope(payload64.substr(0, 8) + "\\r\\n" + payload64.substr(8),
                              signature.substr(0, 4) + "\\n" + signature.substr(4)),
                     std::nullopt},
        EnvelopeCase{"ThirdKey", envelope(payload64, signature, R"(,"note":"x")"),
                     "invalid_release"},
        EnvelopeCase{"SecondJsonValue", signedPayload(validPayload()) + " {}", "invalid_release"},
        EnvelopeCase{"NotJson", "payload", "invalid_release"},
        EnvelopeCase{"PayloadNotBase64", envelope("@@@@", signature), "invalid_release"},
        EnvelopeCase{"NeitherFieldBase64", envelope("@@@@", "@@@@"), "invalid_release"},
        EnvelopeCase{"SignatureNotBase64", envelope(payload64, "@@@@"), "invalid_signature"},
        EnvelopeCase{"SignatureMissing", R"({"payload":")" + payload64 + "\"}",
                     "invalid_signature"},
        EnvelopeCase{"Signature63Bytes", envelope(payload64, encodeBase64(std::string(63, 'a'))),
                     "invalid_signature"},
        EnvelopeCase{"SignedWithAnotherKey", signedWith(validPayload(), *generateSigningKey()),
                     "invalid_signature"},
        EnvelopeCase{"PublicKey31Bytes", signedPayload(validPayload()), "invalid_signature",
                     testPublicKey().substr(0, 31)},
        EnvelopeCase{"PublicKey33Bytes", signedPayload(validPayload()), "invalid_signature",
                     testPublicKey() + "x"},
        // The payload is read only once its signature holds: unsigned garbage is a bad signature.
        EnvelopeCase{"UnsignedMalformedPayload", envelope(encodeBase64("not json"), signature),
                     "invalid_signature"},
        EnvelopeCase{"SignedMalformedPayload", signedPayload("not json"), "invalid_release"},
        EnvelopeCase{"Size0", signedPayload(validPayload("0")), "invalid_release"},
        EnvelopeCase{"Size1", signedPayload(validPayload("1")), std::nullopt},
        EnvelopeCase{"Size4194304", signedPayload(validPayload("4194304")), std::nullopt},
        EnvelopeCase{"Size4194305", signedPayload(validPayload("4194305")), "invalid_release"},
        EnvelopeCase{"SizeMinus1", signedPayload(validPayload("-1")), "invalid_release"},
        EnvelopeCase{"SizeAsString", signedPayload(validPayload("\"3\"")), "invalid_release"},
        EnvelopeCase{"Sha256Of63Digits", signedPayload(validPayload("3", digest.substr(1))),
                     "invalid_release"},
        EnvelopeCase{"Sha256Of66Digits", signedPayload(validPayload("3", digest + "ab")),
                     "invalid_release"},
        EnvelopeCase{"Sha256NotHex", signedPayload(validPayload("3", "g" + digest.substr(1))),
                     "invalid_release"},
        EnvelopeCase{"Sha256InCapitals",
                     signedPayload(validPayload("3",
                                                "BA7816BF8F01CFEA414140DE5DAE2223B00361A3961"
                                                "77A9CB410FF61F20015AD")),
                     std::nullopt},
        EnvelopeCase{"VersionWithFiveParts", signedPayload(validPayload("3", digest, "1.2.3.4.5")),
                     "invalid_release"},
        EnvelopeCase{"UnknownPayloadKey",
                     signedPayload(payloadWith(R"("version":"2.3.0","sha256":")" + digest +
                                               R"(","size":3,"extra":1)")),
                     "invalid_release"},
        EnvelopeCase{"PayloadInAnotherKeyOrderAndSpacing",
                     signedPayload(payloadWith(R"( "size" : 3, "sha256":")" + digest +
                                               R"(", "version":"2.3.0" )")),
                     std::nullopt}),
    [](const auto& info) { return info.param.name; });

// Upper-case hex comes back unchanged rather than lower-cased, and the largest accepted size and a
// version part of 65535 pass through as given.
TEST(VerifyEnvelopeResult, HandsOnTheTripleExactlyAsSigned) {
  const std::string capitals = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
  auto release = verifyEnvelope(signedPayload(validPayload("4194304", capitals, "10.0.65535")),
                                testPublicKey());
  ASSERT_TRUE(release) << release.error().text;
  EXPECT_EQ(release->Version, "10.0.65535");
  EXPECT_EQ(release->SHA256, capitals);
  EXPECT_EQ(release->Size, 4194304);
}

// The expected text has no spaces and keeps the key order version, sha256, size, and then payload,
// signature.
TEST(EncodeRelease, WritesTheCompactForms) {
  EXPECT_EQ(encodeRelease(Release{"1.2", digest, 3}),
            R"({"version":"1.2","sha256":")" + digest + R"(","size":3})");
  EXPECT_EQ(encodeEnvelope(Envelope{"cGF5", "c2ln"}), R"({"payload":"cGF5","signature":"c2ln"})");
}

}  // namespace
}  // namespace morvane
