// HTTPS GET through libcurl: https only (redirects included), peer certificate and host name
// checked, a deadline for the whole exchange, a cap on the body.

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <mutex>
#include <string>
#include <utility>

#include "platform/update_platform.h"

namespace tamsell::platform {
namespace {

struct Transfer {
  const HttpsRequest* request = nullptr;
  Bytes body;
  bool too_large = false;
};

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  if (transfer.body.size() + bytes > transfer.request->max_body_bytes) {
    transfer.too_large = true;
    return 0;  // ends the transfer with CURLE_WRITE_ERROR
  }
  transfer.body.insert(transfer.body.end(), data, data + bytes);
  return bytes;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto& transfer = *static_cast<Transfer*>(user);
  return transfer.request->cancel != nullptr && transfer.request->cancel->load() ? 1 : 0;
}

// Besides the CA bundle libcurl was built with, the system's default OpenSSL locations are
// trusted too (SSL_CERT_FILE / SSL_CERT_DIR, as every OpenSSL program honours them).
CURLcode add_default_trust(CURL*, void* ssl_ctx, void*) {
  SSL_CTX_set_default_verify_paths(static_cast<SSL_CTX*>(ssl_ctx));
  return CURLE_OK;
}

class CurlHttpsClient final : public HttpsClient {
 public:
  explicit CurlHttpsClient(HttpsOptions options) : options_(std::move(options)) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  }

  Result<HttpsResponse> get(const HttpsRequest& request) override {
    if (!request.url.starts_with("https://"))
      return Error{"only https addresses are accepted: " + request.url};
    CURL* curl = curl_easy_init();
    if (curl == nullptr) return Error{"libcurl could not start a request"};
    Transfer transfer;
    transfer.request = &request;
    curl_slist* headers = curl_slist_append(nullptr, ("Accept: " + request.accept).c_str());
    char error_text[CURL_ERROR_SIZE] = {};
    const std::string ca_file = options_.extra_ca_file ? options_.extra_ca_file->string() : std::string();

    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca_file.empty()) {
      curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file.c_str());
    } else {
      curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, add_default_trust);
    }
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // worker threads: no SIGALRM for DNS time-outs
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_data);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);

    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);

    if (transfer.too_large)
      return Error{"the answer of " + request.url + " is larger than " +
                   std::to_string(request.max_body_bytes) + " bytes"};
    if (code != CURLE_OK) {
      const std::string detail = error_text[0] != '\0' ? error_text : curl_easy_strerror(code);
      return Error{"request to " + request.url + " failed: " + detail};
    }
    return HttpsResponse{static_cast<int>(status), std::move(transfer.body)};
  }

 private:
  HttpsOptions options_;
};

}  // namespace

std::unique_ptr<HttpsClient> make_https_client(HttpsOptions options) {
  return std::make_unique<CurlHttpsClient>(std::move(options));
}

}  // namespace tamsell::platform
