// Preloaded into the host by the crash-consistency test: pauses after every successful rename for
// MORVANE_TEST_RENAME_PAUSE_MS milliseconds. The two renames of an update's directory swap follow
// each other within microseconds, so without the pause no kill would ever land between them.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>

extern "C" int rename(const char* from, const char* to) {
  using Rename = int (*)(const char*, const char*);
  static const Rename real = reinterpret_cast<Rename>(::dlsym(RTLD_NEXT, "rename"));
  static const useconds_t pause = [] {
    const char* milliseconds = std::getenv("MORVANE_TEST_RENAME_PAUSE_MS");
    return static_cast<useconds_t>(milliseconds ? std::atoi(milliseconds) * 1000 : 0);
  }();
  const int result = real(from, to);
  if (result == 0 && pause > 0) ::usleep(pause);
  return result;
}
