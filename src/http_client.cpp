#include "http_client.h"

#include <string>

namespace morvane {

namespace {

bool initialiseCurl() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

template <class T>
bool set(CURL* handle, CURLoption option, T value) {
  return curl_easy_setopt(handle, option, value) == CURLE_OK;
}

bool configure(CURL* handle, std::chrono::milliseconds timeLimit, const std::string& caFile) {
  bool ok = set(handle, CURLOPT_NOSIGNAL, 1L) && set(handle, CURLOPT_HTTPGET, 1L) &&
            set(handle, CURLOPT_FOLLOWLOCATION, 0L) &&
            set(handle, CURLOPT_PROTOCOLS_STR, "https") &&
            set(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https") &&
            set(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(timeLimit.count())) &&
            set(handle, CURLOPT_SSL_VERIFYPEER, 1L) && set(handle, CURLOPT_SSL_VERIFYHOST, 2L) &&
            set(handle, CURLOPT_NOPROGRESS, 1L) && set(handle, CURLOPT_VERBOSE, 0L);
  if (ok && !caFile.empty()) ok = set(handle, CURLOPT_CAINFO, caFile.c_str());
  return ok;
}

}  // namespace

HttpsClient::HttpsClient(std::chrono::milliseconds timeLimit, std::string_view caFile) {
  if (!initialiseCurl()) return;
  handle_.reset(curl_easy_init());
  if (handle_ && !configure(handle_.get(), timeLimit, std::string(caFile))) handle_.reset();
}

}  // namespace morvane
