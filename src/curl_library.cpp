/*
 * Loads libcurl at run time and fills a table of its function pointers. curlLibrary keeps the load
 * result and the global initialisation in function-local statics, so each happens at most once per
 * process.
 */
#include "curl_library.h"

#include "shared_library.h"

namespace morvane {

Result<CurlLibrary> loadCurlLibrary(const std::string& fileName) {
  auto library = SharedLibrary::open(fileName);
  if (!library) return std::unexpected(library.error());
  CurlLibrary curl;
  // The chain stops at the first function that fails to resolve, leaving later pointers null; the
  // error text then comes from SharedLibrary::lastError.
  const bool complete = library->resolve("curl_global_init", curl.globalInit) &&
                        library->resolve("curl_easy_init", curl.easyInit) &&
                        library->resolve("curl_easy_setopt", curl.easySetopt) &&
                        library->resolve("curl_easy_perform", curl.easyPerform) &&
                        library->resolve("curl_easy_getinfo", curl.easyGetinfo) &&
                        library->resolve("curl_easy_cleanup", curl.easyCleanup);
  if (!complete) return fail(SharedLibrary::lastError());
  return curl;
}

const CurlLibrary* curlLibrary() {
  static const Result<CurlLibrary> loaded = loadCurlLibrary(MORVANE_CURL_LIBRARY);
  // globalInit runs only when loading succeeded, and a failed initialisation is remembered in the
  // same way as a failed load.
  static const bool ready = loaded && loaded->globalInit(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready ? &*loaded : nullptr;
}

}  // namespace morvane
