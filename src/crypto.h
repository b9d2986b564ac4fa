#pragma once

#include <string>
#include <string_view>

// SHA-256 and Ed25519 through libsodium.
namespace morvane {

// Initialises libsodium once; every function here calls it.
void ensureSodium();

// The 32-byte SHA-256 digest.
std::string sha256(std::string_view data);

// Ed25519 (pure) verification of a detached signature; false for any wrong length.
bool verifySignature(std::string_view signature, std::string_view message,
                     std::string_view publicKey);

}  // namespace morvane
