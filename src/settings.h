#pragma once

#include <string_view>

// Compiled-in settings. The values come from the build (see build_settings.h.in); the constants
// here are fixed for every build.
namespace morvane {

extern const std::string_view releaseOrigin;       // "https://host", no trailing "/"
extern const std::string_view publisherPublicKey;  // 44-character Base64 Ed25519 key
extern const std::string_view trustedCaFile;       // PEM bundle; empty means the system store

inline constexpr std::string_view helperVersion = "1.1.0";
inline constexpr std::string_view legacyThreshold = "2.2.0";

}  // namespace morvane
