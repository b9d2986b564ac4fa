/*
 * Wraps libsodium's SHA-256 and Ed25519 calls over string views, casting the bytes to unsigned
 * char and returning results as strings. Every entry point calls ensureSodium first, and its
 * function-local static makes sodium_init run once even when first calls overlap.
 */
#include "crypto.h"

#include <sodium.h>

namespace morvane {

void ensureSodium() {
  static const bool ready = sodium_init() >= 0;
  (void)ready;
}

std::string sha256(std::string_view data) {
  ensureSodium();
  std::string digest(crypto_hash_sha256_BYTES, '\0');
  crypto_hash_sha256(reinterpret_cast<unsigned char*>(digest.data()),
                     reinterpret_cast<const unsigned char*>(data.data()), data.size());
  return digest;
}

bool verifySignature(std::string_view signature, std::string_view message,
                     std::string_view publicKey) {
  ensureSodium();
  if (signature.size() != crypto_sign_BYTES || publicKey.size() != crypto_sign_PUBLICKEYBYTES)
    return false;
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                     reinterpret_cast<const unsigned char*>(message.data()),
                                     message.size(),
                                     reinterpret_cast<const unsigned char*>(publicKey.data())) == 0;
}

Result<std::string> generateSigningKey() {
  ensureSodium();
  std::string publicKey(crypto_sign_PUBLICKEYBYTES, '\0');
  std::string secretKey(crypto_sign_SECRETKEYBYTES, '\0');
  // Only the secret key is returned: in libsodium's layout it ends with the public key, which
  // publicHalf recovers.
  if (crypto_sign_keypair(reinterpret_cast<unsigned char*>(publicKey.data()),
                          reinterpret_cast<unsigned char*>(secretKey.data())) != 0)
    return fail("key generation failed");
  return secretKey;
}

bool consistentSigningKey(std::string_view signingKey) {
  ensureSodium();
  if (signingKey.size() != signingKeyBytes) return false;
  // The keypair is rebuilt from the key's first 32 bytes used as a seed, and the derived secret
  // copy is wiped before returning.
  unsigned char derivedPublic[crypto_sign_PUBLICKEYBYTES];
  unsigned char derivedSecret[crypto_sign_SECRETKEYBYTES];
  crypto_sign_seed_keypair(derivedPublic, derivedSecret,
                           reinterpret_cast<const unsigned char*>(signingKey.data()));
  sodium_memzero(derivedSecret, sizeof derivedSecret);
  // The stored last 32 bytes must equal the public key derived from the seed; any mismatch, or a
  // key of another length, gives false.
  return publicHalf(signingKey) ==
         std::string_view(reinterpret_cast<const char*>(derivedPublic), sizeof derivedPublic);
}

std::string_view publicHalf(std::string_view signingKey) {
  // A key shorter than 32 bytes yields an empty view instead of reading out of range; a 64-byte
  // key yields bytes 32 to 63.
  if (signingKey.size() < publicKeyBytes) return {};
  return signingKey.substr(signingKey.size() - publicKeyBytes);
}

std::string signDetached(std::string_view message, std::string_view signingKey) {
  ensureSodium();
  std::string signature(crypto_sign_BYTES, '\0');
  // The length output is nullptr because a detached signature is always crypto_sign_BYTES long.
  crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                       reinterpret_cast<const unsigned char*>(signingKey.data()));
  return signature;
}

}  // namespace morvane
