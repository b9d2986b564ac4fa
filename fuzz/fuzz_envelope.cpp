// The release description from the network. The input is tried twice: as a whole description,
// and as a payload signed here with the fuzzer's own key, so that the strict decoding of the
// release triple behind the signature check is reached as well.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "codec.h"
#include "crypto.h"
#include "release.h"
#include "version.h"

namespace {

const std::string& signingKey() {
  static const std::string key = [] {
    auto generated = morvane::generateSigningKey();
    if (!generated) std::abort();
    return *generated;
  }();
  return key;
}

// What a verified release triple promises its users.
void checkTriple(const morvane::Release& release) {
  if (!morvane::validVersion(release.Version)) std::abort();
  if (release.Size < 1 || release.Size > morvane::maxArchiveBytes) std::abort();
  auto digest = morvane::decodeHex(release.SHA256);
  if (!digest || digest->size() != 32) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string_view publicKey = morvane::publicHalf(signingKey());

  if (auto release = morvane::verifyEnvelope(input, publicKey)) checkTriple(*release);

  const std::string description =
      morvane::encodeEnvelope({morvane::encodeBase64(input),
                               morvane::encodeBase64(morvane::signDetached(input, signingKey()))});
  auto signedRelease = morvane::verifyEnvelope(description, publicKey);
  if (signedRelease) {
    checkTriple(*signedRelease);
  } else if (signedRelease.error().text != "invalid_release") {
    std::abort();  // a correct signature never fails as a signature
  }
  return 0;
}
