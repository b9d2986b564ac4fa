#pragma once

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <string_view>

#include "curl_library.h"
#include "settings.h"

namespace morvane {

// An HTTPS client for the release channel: a libcurl easy handle that follows no redirect,
// speaks https only, keeps no cookies, verifies the certificate and host name against the
// system store (or caFile when not empty), and bounds each request, body included, by timeLimit.
// Reused for several requests, it keeps the connection. libcurl is loaded by the first client.
class HttpsClient {
 public:
  explicit HttpsClient(std::chrono::milliseconds timeLimit,
                       std::string_view caFile = trustedCaFile);

  // False when libcurl could not be loaded or could not make or set up a handle; every request
  // then fails.
  bool valid() const { return handle_ != nullptr; }

  // curl_easy_setopt, curl_easy_perform and curl_easy_getinfo on the handle; the client must be
  // valid.
  template <class T>
  bool set(CURLoption option, T value) const {
    return curl_->easySetopt(handle_.get(), option, value) == CURLE_OK;
  }
  CURLcode perform() const { return curl_->easyPerform(handle_.get()); }
  // The status code of the last response; 0 before one arrived.
  long responseCode() const;
  // The content length the last response declared; -1 when it declared none.
  curl_off_t declaredLength() const;

 private:
  // A handle exists only once libcurl is loaded.
  struct Cleanup {
    void operator()(CURL* handle) const { curlLibrary()->easyCleanup(handle); }
  };
  const CurlLibrary* curl_ = nullptr;
  std::unique_ptr<CURL, Cleanup> handle_;
};

}  // namespace morvane
