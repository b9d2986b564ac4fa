#pragma once

#include <curl/curl.h>

#include <string>

#include "error.h"

// libcurl, loaded when the first download needs it. Linked at build time it would be loaded with
// its dozens of dependencies at every start of the host, "status" included, which never downloads.
namespace morvane {

// The handful of libcurl functions the program calls, resolved from the loaded library.
struct CurlLibrary {
  decltype(&::curl_global_init) globalInit = nullptr;
  decltype(&::curl_easy_init) easyInit = nullptr;
  decltype(&::curl_easy_setopt) easySetopt = nullptr;
  decltype(&::curl_easy_perform) easyPerform = nullptr;
  decltype(&::curl_easy_getinfo) easyGetinfo = nullptr;
  decltype(&::curl_easy_cleanup) easyCleanup = nullptr;
};

// The shared library's name as the dynamic loader looks it up.
#ifdef __APPLE__
inline constexpr const char* curlLibraryName = "libcurl.4.dylib";
#else
inline constexpr const char* curlLibraryName = "libcurl.so.4";
#endif

// Loads a libcurl by file name and resolves the functions. The library stays loaded for the rest
// of the process. Error: the loader's text when the library or one of the functions is missing.
Result<CurlLibrary> loadCurlLibrary(const std::string& fileName);

// The system's libcurl, loaded and globally initialised on the first call; nullptr, on this and
// every later call, when that failed.
const CurlLibrary* curlLibrary();

}  // namespace morvane
