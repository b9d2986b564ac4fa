#pragma once

#include <string>

namespace morvane::test {

// The manifest of a genuine copy for the test build's release origin.
std::string genuineManifest(const std::string& version, const std::string& key = "");

// Lays out an extension directory whose manifest readManifest accepts.
void writeGenuineCopy(const std::string& directory, const std::string& version = "2.3.0",
                      const std::string& key = "");

}  // namespace morvane::test
