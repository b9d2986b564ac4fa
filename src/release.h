#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "error.h"

// The signed release description: an envelope around a payload that names the release.
namespace morvane {

inline constexpr int64_t maxArchiveBytes = 4194304;

// The payload: the release triple.
struct Release {
  std::string Version;  // "version"
  std::string SHA256;   // "sha256": hex digest text exactly as the payload spells it
  int64_t Size = 0;     // "size"
};

struct Envelope {
  std::string Payload;    // "payload": Base64 of the payload bytes
  std::string Signature;  // "signature": Base64 of the Ed25519 signature over them
};

// Verifies a release description against the publisher's public key. Errors: "invalid_release"
// or "invalid_signature". The payload is parsed only after its signature verified.
Result<Release> verifyEnvelope(std::string_view description, std::string_view publicKey);

// The compact payload {"version","sha256","size"} and envelope {"payload","signature"}.
std::string encodeRelease(const Release& release);
std::string encodeEnvelope(const Envelope& envelope);

}  // namespace morvane
