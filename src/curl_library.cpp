#include "curl_library.h"

#include <dlfcn.h>

namespace morvane {

namespace {

std::string loaderError() {
  const char* text = ::dlerror();
  return text != nullptr ? text : "unknown dynamic loader error";
}

// Looks a function up by name and stores it with the type of the pointer it goes into.
template <class Function>
bool resolve(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(::dlsym(library, name));
  return function != nullptr;
}

}  // namespace

Result<CurlLibrary> loadCurlLibrary(const std::string& fileName) {
  // Never closed: libcurl and the TLS library under it keep global state until the process ends.
  void* library = ::dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return fail(loaderError());
  CurlLibrary curl;
  const bool complete = resolve(library, "curl_global_init", curl.globalInit) &&
                        resolve(library, "curl_easy_init", curl.easyInit) &&
                        resolve(library, "curl_easy_setopt", curl.easySetopt) &&
                        resolve(library, "curl_easy_perform", curl.easyPerform) &&
                        resolve(library, "curl_easy_getinfo", curl.easyGetinfo) &&
                        resolve(library, "curl_easy_cleanup", curl.easyCleanup);
  if (!complete) {
    std::string error = loaderError();
    ::dlclose(library);  // nothing of it has run
    return fail(std::move(error));
  }
  return curl;
}

const CurlLibrary* curlLibrary() {
  static const Result<CurlLibrary> loaded = loadCurlLibrary(curlLibraryName);
  static const bool ready = loaded && loaded->globalInit(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready ? &*loaded : nullptr;
}

}  // namespace morvane
