// Prints the directory of the test certificates, creating them first if no test has yet: the
// browser test's nginx presents the same server certificate that the test executable trusts.
#include <cstdio>
#include <exception>

#include "support/release_server.h"

int main() {
  try {
    std::printf("%s\n", morvane::test::testPki().c_str());
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}
