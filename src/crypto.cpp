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

}  // namespace morvane
