#pragma once

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <string_view>

#include "settings.h"

namespace morvane {

// An HTTPS client for the release channel: a libcurl easy handle that follows no redirect,
// speaks https only, keeps no cookies, verifies the certificate and host name against the
// system store (or caFile when not empty), and bounds each request, body included, by timeLimit.
// Reused for several requests, it keeps the connection.
class HttpsClient {
 public:
  explicit HttpsClient(std::chrono::milliseconds timeLimit,
                       std::string_view caFile = trustedCaFile);

  // False when libcurl could not make or set up a handle; every request then fails.
  bool valid() const { return handle_ != nullptr; }
  CURL* handle() const { return handle_.get(); }

 private:
  struct Cleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
  };
  std::unique_ptr<CURL, Cleanup> handle_;
};

}  // namespace morvane
