// HTTPS GET through WinHTTP: https only (WinHTTP itself refuses redirects from https to http),
// the system's certificate and host-name checks left on, a time limit, a cap on the body.

#include <windows.h>
#include <winhttp.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "platform/update_platform.h"
#include "platform/win32/text_win.h"

namespace tamsell::platform {
namespace {

class InternetHandle {
 public:
  explicit InternetHandle(HINTERNET handle = nullptr) : handle_(handle) {}
  ~InternetHandle() {
    if (handle_ != nullptr) WinHttpCloseHandle(handle_);
  }
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
  HINTERNET get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  HINTERNET handle_;
};

Error request_error(const HttpsRequest& request, DWORD code) {
  // WinHTTP's own codes (12001-12192) have their texts in winhttp.dll, not in the system table.
  std::string text;
  if (code >= 12000 && code < 13000) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
        GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length > 0) {
      std::wstring wide(buffer, length);
      while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r')) wide.pop_back();
      text = win::narrow(wide);
    }
    if (buffer != nullptr) LocalFree(buffer);
  }
  if (text.empty()) text = win::error_text(code);
  return Error{"request to " + request.url + " failed: " + text + " (" + std::to_string(code) + ")"};
}

// One exchange, synchronous. WinHTTP's own time-outs apply to each step; the caller bounds the
// whole exchange.
Result<HttpsResponse> perform(const HttpsRequest& request, std::chrono::steady_clock::time_point deadline) {
  std::wstring url = win::widen(request.url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof(parts);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts) || parts.nScheme != INTERNET_SCHEME_HTTPS)
    return Error{"not an https address: " + request.url};
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
  path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (path.empty()) path = L"/";

  InternetHandle session(WinHttpOpen(L"Tamsell", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                     WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return request_error(request, GetLastError());
  const int limit = static_cast<int>(std::min<long long>(request.timeout.count(), 0x7FFFFFFF));
  WinHttpSetTimeouts(session.get(), limit, limit, limit, limit);
  InternetHandle connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
  if (!connection) return request_error(request, GetLastError());
  InternetHandle exchange(WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr,
                                             WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                             WINHTTP_FLAG_SECURE));
  if (!exchange) return request_error(request, GetLastError());
  const std::wstring headers = L"Accept: " + win::widen(request.accept) + L"\r\n";
  if (!WinHttpSendRequest(exchange.get(), headers.c_str(), static_cast<DWORD>(headers.size()),
                          WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
      !WinHttpReceiveResponse(exchange.get(), nullptr))
    return request_error(request, GetLastError());

  DWORD status = 0;
  DWORD size = sizeof(status);
  if (!WinHttpQueryHeaders(exchange.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
    return request_error(request, GetLastError());
  DWORD declared_length = 0;
  size = sizeof(declared_length);
  const bool has_length =
      WinHttpQueryHeaders(exchange.get(), WINHTTP_QUERY_CONTENT_LENGTH | WINHTTP_QUERY_FLAG_NUMBER,
                          WINHTTP_HEADER_NAME_BY_INDEX, &declared_length, &size, WINHTTP_NO_HEADER_INDEX);

  HttpsResponse response;
  response.status = static_cast<int>(status);
  std::uint8_t buffer[16384];
  for (;;) {
    if (std::chrono::steady_clock::now() > deadline)
      return Error{"request to " + request.url + " timed out after " +
                   std::to_string(request.timeout.count()) + " ms"};
    DWORD got = 0;
    if (!WinHttpReadData(exchange.get(), buffer, sizeof(buffer), &got))
      return request_error(request, GetLastError());
    if (got == 0) break;
    if (response.body.size() + got > request.max_body_bytes)
      return Error{"the answer of " + request.url + " is larger than " +
                   std::to_string(request.max_body_bytes) + " bytes"};
    response.body.insert(response.body.end(), buffer, buffer + got);
  }
  if (has_length && response.body.size() != declared_length)
    return Error{"the answer of " + request.url + " was cut short"};
  return response;
}

// The exchange of one request, shared between the caller and the thread that performs it.
struct Exchange {
  HttpsRequest request;  // a copy: the caller may be gone when the thread ends
  std::mutex mutex;
  std::condition_variable finished;
  std::optional<Result<HttpsResponse>> result;
};

class WinHttpsClient final : public HttpsClient {
 public:
  // WinHTTP does not bound every step (a server that accepts and never answers the TLS
  // handshake can hold it far longer than asked), so the exchange runs on a thread of its own
  // and the caller stops waiting at the deadline or on cancel; the thread ends on its own.
  Result<HttpsResponse> get(const HttpsRequest& request) override {
    if (!request.url.starts_with("https://"))
      return Error{"only https addresses are accepted: " + request.url};
    const auto deadline = std::chrono::steady_clock::now() + request.timeout;
    auto exchange = std::make_shared<Exchange>();
    exchange->request = request;
    exchange->request.cancel = nullptr;
    std::thread([exchange, deadline] {
      auto result = perform(exchange->request, deadline);
      std::lock_guard<std::mutex> lock(exchange->mutex);
      exchange->result.emplace(std::move(result));
      exchange->finished.notify_all();
    }).detach();

    std::unique_lock<std::mutex> lock(exchange->mutex);
    for (;;) {
      if (exchange->result) return std::move(*exchange->result);
      if (request.cancel != nullptr && request.cancel->load())
        return Error{"request to " + request.url + " cancelled"};
      if (std::chrono::steady_clock::now() >= deadline)
        return Error{"request to " + request.url + " timed out after " +
                     std::to_string(request.timeout.count()) + " ms"};
      exchange->finished.wait_for(lock, std::chrono::milliseconds(100));
    }
  }
};

}  // namespace

// The options are a sink shared with the curl client, which keeps them; this one has none to keep.
std::unique_ptr<HttpsClient> make_https_client(
    HttpsOptions /*options*/) {  // NOLINT(performance-unnecessary-value-param)
  // Windows trusts what its certificate store trusts; there is no extra CA file.
  return std::make_unique<WinHttpsClient>();
}

}  // namespace tamsell::platform
