#pragma once

#include <string>
#include <string_view>

#include "error.h"

// SHA-256 and Ed25519 through libsodium.
namespace morvane {

// Initialises libsodium once; every function here calls it.
void ensureSodium();

// The 32-byte SHA-256 digest.
std::string sha256(std::string_view data);

// Ed25519 (pure) verification of a detached signature; false for any wrong length.
bool verifySignature(std::string_view signature, std::string_view message,
                     std::string_view publicKey);

// An Ed25519 signing key as the publisher's key file holds it: the 32-byte seed followed by the
// 32-byte public key derived from it (libsodium's secret-key layout).
inline constexpr size_t signingKeyBytes = 64;
inline constexpr size_t publicKeyBytes = 32;

// A fresh signing key from the system's secure random source.
Result<std::string> generateSigningKey();

// True when the key is 64 bytes and its second half is the public key of its first half.
bool consistentSigningKey(std::string_view signingKey);

// The public half of a signing key (its last 32 bytes).
std::string_view publicHalf(std::string_view signingKey);

// The deterministic 64-byte Ed25519 (pure) signature; the key must be 64 bytes.
std::string signDetached(std::string_view message, std::string_view signingKey);

}  // namespace morvane
