#pragma once

#include <curl/curl.h>

#include <string>

#include "error.h"

// libcurl, loaded when the first download needs it: linked at build time, it and its dozens of
// dependencies would be loaded at every start of the host, "status" included.
namespace morvane {

// The libcurl functions the program calls.
struct CurlLibrary {
  decltype(&::curl_global_init) globalInit = nullptr;
  decltype(&::curl_easy_init) easyInit = nullptr;
  decltype(&::curl_easy_setopt) easySetopt = nullptr;
  decltype(&::curl_easy_perform) easyPerform = nullptr;
  decltype(&::curl_easy_getinfo) easyGetinfo = nullptr;
  decltype(&::curl_easy_cleanup) easyCleanup = nullptr;
};

// Loads a libcurl by file name and resolves the functions. Error: the loader's text when the
// library or one of the functions is missing.
Result<CurlLibrary> loadCurlLibrary(const std::string& fileName);

// The libcurl the build found, loaded and globally initialised on the first call; nullptr, on
// this and every later call, when that failed.
const CurlLibrary* curlLibrary();

}  // namespace morvane
