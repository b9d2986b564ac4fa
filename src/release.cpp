/*
 * Checks and produces signed release descriptions. verifyEnvelope decodes the envelope strictly,
 * Base64-decodes both fields and checks the signature against the publisher key. Only then does it
 * parse the payload and check its version, size range and digest length. encodeRelease and
 * encodeEnvelope write the compact JSON that the publisher signs and ships.
 */
#include "release.h"

#include "codec.h"
#include "crypto.h"
#include "json_read.h"
#include "json_write.h"
#include "version.h"

namespace morvane {

namespace {

constexpr int64_t minArchiveBytes = 1;
constexpr size_t digestBytes = 32;

std::unexpected<Error> invalidRelease() {
  return fail("invalid_release");
}
std::unexpected<Error> invalidSignature() {
  return fail("invalid_signature");
}

bool decodeStrict(std::string_view text, const json::Fields& fields) {
  return json::decodeDocument(text, fields, json::Mode::Strict).has_value();
}

}  // namespace

Result<Release> verifyEnvelope(std::string_view description, std::string_view publicKey) {
  Envelope envelope;
  if (!decodeStrict(description, {json::textField("payload", envelope.Payload),
                                  json::textField("signature", envelope.Signature)}))
    return invalidRelease();
  const auto payload = decodeBase64(envelope.Payload);
  if (!payload) return invalidRelease();
  const auto signature = decodeBase64(envelope.Signature);
  if (!signature) return invalidSignature();
  // A key of the wrong length is reported as a signature failure, not as a bad release.
  if (publicKey.size() != publicKeyBytes) return invalidSignature();
  if (!verifySignature(*signature, *payload, publicKey)) return invalidSignature();

  // Only signed bytes are ever interpreted.
  Release release;
  if (!decodeStrict(*payload, {json::textField("version", release.Version),
                               json::textField("sha256", release.SHA256),
                               json::integerField("size", release.Size)}))
    return invalidRelease();
  if (!validVersion(release.Version)) return invalidRelease();
  // The size must be 1 to 4194304 bytes, so an empty archive, or one even a byte larger, is
  // refused.
  if (release.Size < minArchiveBytes || release.Size > maxArchiveBytes) return invalidRelease();
  const auto digest = decodeHex(release.SHA256);
  // The digest text must decode to exactly 32 bytes, that is 64 hex characters; Release still
  // keeps the text as spelt.
  if (!digest || digest->size() != digestBytes) return invalidRelease();
  return release;
}

std::string encodeRelease(const Release& release) {
  json::Writer writer(json::Writer::Layout::Compact);
  // The chain fixes the member order version, sha256, size. The signature covers these exact
  // bytes, so any change here changes what gets signed.
  writer.beginObject()
      .member("version", release.Version)
      .member("sha256", release.SHA256)
      .member("size", release.Size)
      .endObject();
  return writer.take();
}

std::string encodeEnvelope(const Envelope& envelope) {
  json::Writer writer(json::Writer::Layout::Compact);
  writer.beginObject()
      .member("payload", envelope.Payload)
      .member("signature", envelope.Signature)
      .endObject();
  return writer.take();
}

}  // namespace morvane
