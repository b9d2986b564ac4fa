#include "download.h"

#include "codec.h"
#include "settings.h"

namespace morvane {

namespace {

// The state of one request, shared with libcurl's callbacks.
struct Transfer {
  const HttpsClient* client = nullptr;
  int64_t limit = 0;
  bool accepted = false;  // the final response is a 200 whose declared length fits the limit
  std::string body;
};

// Judges the response when its header block ends, so a refused one ends before any body byte.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const size_t length = size * count;
  const std::string_view line(data, length);
  if (line != "\r\n" && line != "\n") return length;
  const long status = transfer.client->responseCode();
  if (status >= 100 && status < 200) return length;  // interim: the final response follows
  const curl_off_t declared = transfer.client->declaredLength();
  transfer.accepted = status == 200 && declared <= transfer.limit;
  if (!transfer.accepted) return 0;
  // One allocation for the whole body: grown piece by piece, a 4 MiB archive would pass through
  // copies of up to twice its size. Reserved pages that no byte reaches are never touched.
  transfer.body.reserve(static_cast<size_t>(declared >= 0 ? declared : transfer.limit));
  return length;
}

// Keeps at most `limit` bytes; one more ends the transfer.
size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const size_t length = size * count;
  if (!transfer.accepted) return 0;
  if (static_cast<int64_t>(transfer.body.size() + length) > transfer.limit) return 0;
  transfer.body.append(data, length);
  return length;
}

bool prepare(const HttpsClient& client, const std::string& url, Transfer& transfer) {
  return client.set(CURLOPT_URL, url.c_str()) && client.set(CURLOPT_HEADERFUNCTION, onHeader) &&
         client.set(CURLOPT_HEADERDATA, &transfer) && client.set(CURLOPT_WRITEFUNCTION, onBody) &&
         client.set(CURLOPT_WRITEDATA, &transfer) &&
         client.set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(transfer.limit));
}

std::unexpected<Error> downloadFailed() {
  return fail("download_failed");
}

}  // namespace

Result<std::string> fetchBounded(HttpsClient& client, const std::string& url, int64_t limit) {
  if (!client.valid() || limit < 0) return downloadFailed();
  Transfer transfer;
  transfer.client = &client;
  transfer.limit = limit;
  if (!prepare(client, url, transfer)) return downloadFailed();
  const CURLcode result = client.perform();
  if (result != CURLE_OK || !transfer.accepted || client.responseCode() != 200)
    return downloadFailed();
  return std::move(transfer.body);
}

Result<DownloadedRelease> downloadRelease(std::chrono::milliseconds timeLimit) {
  HttpsClient client(timeLimit);
  const std::string origin(releaseOrigin);
  auto description =
      fetchBounded(client, origin + std::string(descriptionUrlPath), descriptionLimit);
  if (!description) return std::unexpected(description.error());
  // A key text that does not decode leaves no bytes, which verification refuses as a bad key.
  const std::string publicKey = decodeBase64(publisherPublicKey).value_or(std::string());
  auto release = verifyEnvelope(*description, publicKey);
  if (!release) return std::unexpected(release.error());
  auto archive = fetchBounded(client, origin + std::string(archiveUrlPath), release->Size);
  if (!archive) return std::unexpected(archive.error());
  return DownloadedRelease{std::move(*archive), std::move(*release)};
}

}  // namespace morvane
