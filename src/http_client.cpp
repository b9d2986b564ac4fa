/*
 * Sets up the libcurl easy handle behind HttpsClient and reads the status and declared length
 * after a transfer.
 */
#include "http_client.h"

#include <string>

namespace morvane {

namespace {

bool configure(const HttpsClient& client, std::chrono::milliseconds timeLimit,
               const std::string& caFile) {
  // The && chain stops at the first option libcurl refuses, which makes configure return false and
  // the constructor drop the handle.
  bool ok = client.set(CURLOPT_NOSIGNAL, 1L) && client.set(CURLOPT_HTTPGET, 1L) &&
            client.set(CURLOPT_FOLLOWLOCATION, 0L) && client.set(CURLOPT_PROTOCOLS_STR, "https") &&
            client.set(CURLOPT_REDIR_PROTOCOLS_STR, "https") &&
            client.set(CURLOPT_TIMEOUT_MS, static_cast<long>(timeLimit.count())) &&
            client.set(CURLOPT_SSL_VERIFYPEER, 1L) && client.set(CURLOPT_SSL_VERIFYHOST, 2L) &&
            client.set(CURLOPT_NOPROGRESS, 1L) && client.set(CURLOPT_VERBOSE, 0L);
  // An empty caFile leaves libcurl's default certificate store in use.
  if (ok && !caFile.empty()) ok = client.set(CURLOPT_CAINFO, caFile.c_str());
  return ok;
}

}  // namespace

HttpsClient::HttpsClient(std::chrono::milliseconds timeLimit, std::string_view caFile)
    : curl_(curlLibrary()) {
  if (curl_ == nullptr) return;
  handle_.reset(curl_->easyInit());
  // Dropping a half-configured handle makes valid() false instead of sending with unknown options.
  if (handle_ && !configure(*this, timeLimit, std::string(caFile))) handle_.reset();
}

long HttpsClient::responseCode() const {
  long status = 0;
  // When getinfo sets nothing, the preset value is returned: 0 here, -1 in declaredLength.
  curl_->easyGetinfo(handle_.get(), CURLINFO_RESPONSE_CODE, &status);
  return status;
}

curl_off_t HttpsClient::declaredLength() const {
  curl_off_t declared = -1;
  curl_->easyGetinfo(handle_.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
  return declared;
}

}  // namespace morvane
