// The HTTP client backend on WinHTTP, in asynchronous mode: the calling
// thread starts each step and waits for its completion until the attempt's
// deadline. When the deadline passes it closes the request handle and
// returns at once, whatever WinHTTP is still doing; per-operation time-outs
// alone would let a server that trickles a byte a second hold the attempt
// for ever. The state that WinHTTP's callbacks touch lives until the
// request handle reports that it is closing.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "core/win/wide.h"
#include "probe/client_certificate.h"
#include "probe/concat.h"
#include "probe/http_client.h"
#include "probe/probe.h"
#include "probe/win/server_certificate_win.h"

namespace kelvorn {
namespace {

struct HandleClose {
  void operator()(void* h) const { WinHttpCloseHandle(h); }
};
using Handle = std::unique_ptr<void, HandleClose>;

// Lets a certificate whose signature Windows counts as weak (MD5, or SHA-1
// where policy forbids it) through; documented for WinHTTP's security
// flags, absent from mingw's header.
constexpr DWORD kIgnoreWeakSignature = 0x00010000;

// What the callbacks report back to the waiting thread.
struct Exchange {
  std::mutex mu;
  std::condition_variable cv;
  bool signalled = false;
  DWORD status = 0;  // the completion that arrived
  DWORD bytes = 0;
  DWORD error = 0;  // the error code of a REQUEST_ERROR completion
  bool answered = false;  // some bytes of a response arrived
  std::array<char, 16384> buffer{};
};

// The context value of the request handle: one reference to the exchange,
// released when the handle closes.
using Holder = std::shared_ptr<Exchange>;

void CALLBACK onStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD infoLen) {
  if (context == 0) return;
  auto* holder = reinterpret_cast<Holder*>(context);
  if (status == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
    delete holder;
    return;
  }
  Exchange& x = **holder;
  if (status == WINHTTP_CALLBACK_STATUS_RESPONSE_RECEIVED) {
    std::lock_guard lock(x.mu);
    x.answered = true;
    return;
  }
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      break;
    default:
      return;
  }
  {
    std::lock_guard lock(x.mu);
    x.status = status;
    x.bytes = 0;
    x.error = 0;
    if (status == WINHTTP_CALLBACK_STATUS_REQUEST_ERROR && info)
      x.error = static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError;
    if (status == WINHTTP_CALLBACK_STATUS_READ_COMPLETE) x.bytes = infoLen;
    if (status == WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE && info)
      x.bytes = *static_cast<DWORD*>(info);
    x.signalled = true;
  }
  x.cv.notify_all();
}

// How sending the request and waiting for its head ended: the completion
// that came (0 when the deadline came first) and, for a REQUEST_ERROR or a
// step that failed at once, the error.
struct StepEnd {
  DWORD completion = 0;
  DWORD error = 0;
};

class Attempt {
 public:
  Attempt(SteadyTime deadline) : deadline_(deadline), x_(std::make_shared<Exchange>()) {}

  // Arms the wait for the next completion; call before starting a step.
  void arm() {
    std::lock_guard lock(x_->mu);
    x_->signalled = false;
  }
  // The completion of the step, or 0 when the deadline came first.
  DWORD wait(DWORD* bytes = nullptr) {
    std::unique_lock lock(x_->mu);
    if (!x_->cv.wait_until(lock, deadline_, [&] { return x_->signalled; })) return 0;
    if (bytes) *bytes = x_->bytes;
    return x_->status;
  }
  // The error of the REQUEST_ERROR completion that came last.
  DWORD error() {
    std::lock_guard lock(x_->mu);
    return x_->error;
  }
  // Whether any bytes of a response have come.
  bool answered() {
    std::lock_guard lock(x_->mu);
    return x_->answered;
  }
  Exchange& exchange() { return *x_; }
  std::shared_ptr<Exchange> share() { return x_; }

 private:
  SteadyTime deadline_;
  std::shared_ptr<Exchange> x_;
};

std::string queryHeader(HINTERNET request, DWORD what, bool* found = nullptr) {
  DWORD index = 0, size = 0;
  WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size, &index);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) {
    if (found) *found = false;
    return {};
  }
  std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
  index = 0;
  if (!WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                           &index)) {
    if (found) *found = false;
    return {};
  }
  value.resize(size / sizeof(wchar_t));
  if (found) *found = true;
  std::string out = utf8FromWide(value);
  auto notSpace = [](char c) { return c != ' ' && c != '\t'; };
  out.erase(out.begin(), std::find_if(out.begin(), out.end(), notSpace));
  out.erase(std::find_if(out.rbegin(), out.rend(), notSpace).base(), out.end());
  return out;
}

}  // namespace

// WinHTTP cannot be handed an address for a name without losing the name
// it checks the certificate against: it resolves the host itself, and the
// addresses found before are not used.
FetchEnd httpFetch(const HttpTarget& target, const std::string& hostHeader,
                   std::chrono::milliseconds connectTimeout, SteadyTime deadline, HttpSink& sink,
                   std::span<const Endpoint>) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return FetchEnd::Failed;

  // No proxy of the system's or the environment's: WinHTTP reads neither
  // with this access type.
  Handle session(WinHttpOpen(wideFromUtf8(kUserAgent).c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY,
                             WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
  if (!session) return FetchEnd::Failed;
  if (WinHttpSetStatusCallback(
          session.get(), onStatus,
          WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES |
              WINHTTP_CALLBACK_FLAG_RECEIVE_RESPONSE,
          0) == WINHTTP_INVALID_STATUS_CALLBACK)
    return FetchEnd::Failed;
  // The step time-outs only let abandoned work end soon after the deadline;
  // the deadline itself is kept by the waits below.
  const int all = static_cast<int>(left.count());
  WinHttpSetTimeouts(session.get(), all, static_cast<int>(std::min(connectTimeout, left).count()),
                     all, all);

  // WinHTTP takes an IPv6 server name only in brackets; the Host header is
  // set apart and stays as it is.
  Handle connection(WinHttpConnect(session.get(), wideFromUtf8(urlHost(target.host)).c_str(),
                                   static_cast<INTERNET_PORT>(target.port), 0));
  if (!connection) return FetchEnd::Failed;
  const bool secure = target.scheme == "https";
  Handle request(WinHttpOpenRequest(connection.get(), L"GET", wideFromUtf8(target.path).c_str(),
                                    nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                    secure ? WINHTTP_FLAG_SECURE : 0));
  if (!request) return FetchEnd::Failed;
  HINTERNET req = request.get();

  Attempt attempt(deadline);
  auto* holder = new Holder(attempt.share());
  DWORD_PTR context = reinterpret_cast<DWORD_PTR>(holder);
  if (!WinHttpSetOption(req, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context)) {
    delete holder;
    return FetchEnd::Failed;
  }

  // No certificate checks, as on Linux: a self-signed, expired or
  // misnamed certificate, or one signed with an algorithm Windows counts as
  // weak (old appliances), still shows the server's status and title.
  // A WinHTTP that does not know the weak-signature flag may refuse the
  // whole value (wine's does): the others are then set alone.
  DWORD security = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_DATE_INVALID |
                   SECURITY_FLAG_IGNORE_CERT_CN_INVALID | SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE;
  DWORD weakToo = security | kIgnoreWeakSignature;
  if (!WinHttpSetOption(req, WINHTTP_OPTION_SECURITY_FLAGS, &weakToo, sizeof weakToo))
    WinHttpSetOption(req, WINHTTP_OPTION_SECURITY_FLAGS, &security, sizeof security);
  DWORD disable = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_KEEP_ALIVE | WINHTTP_DISABLE_COOKIES |
                  WINHTTP_DISABLE_AUTHENTICATION;
  WinHttpSetOption(req, WINHTTP_OPTION_DISABLE_FEATURE, &disable, sizeof disable);
  const std::wstring headers = wideFromUtf8(
      concat({"Host: ", hostHeader, "\r\nConnection: close\r\nAccept-Encoding: gzip\r\n"}));
  if (!WinHttpAddRequestHeaders(req, headers.c_str(), static_cast<DWORD>(-1L),
                                WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
    return FetchEnd::Failed;

  // Sends the request and waits for the response head. A server that asks
  // for a client certificate stops WinHTTP at either step with
  // ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED, synchronously or in the
  // completion; WinHTTP then wants to hear that there is none before the
  // request is sent again on the same handle.
  auto sendForHead = [&]() -> StepEnd {
    attempt.arm();
    if (!WinHttpSendRequest(req, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0,
                            context))
      return {WINHTTP_CALLBACK_STATUS_REQUEST_ERROR, GetLastError()};
    if (DWORD sent = attempt.wait(); sent != WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE)
      return {sent, attempt.error()};
    attempt.arm();
    if (!WinHttpReceiveResponse(req, nullptr))
      return {WINHTTP_CALLBACK_STATUS_REQUEST_ERROR, GetLastError()};
    const DWORD got = attempt.wait();
    return {got, attempt.error()};
  };
  const StepEnd headWait = sendDecliningCertificate(
      sendForHead,
      [](const StepEnd& e) {
        return e.completion == WINHTTP_CALLBACK_STATUS_REQUEST_ERROR &&
               e.error == ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED;
      },
      [&] {
        return WinHttpSetOption(req, WINHTTP_OPTION_CLIENT_CERT_CONTEXT,
                                WINHTTP_NO_CLIENT_CERT_CONTEXT, 0) != FALSE;
      });
  // The handshake is over once the request has been sent, whatever the
  // answer; WinHTTP keeps the certificate on the request handle.
  if (secure && headWait.completion != 0) {
    if (Probe::Certificate cert = serverCertificate(req); !cert.empty()) sink.certificate(cert);
  }
  if (headWait.completion != WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE) {
    // A step that ends by the deadline, or by WinHTTP's own time-out, before
    // the head has come found a server that accepts and never answers.
    // Bytes that came without completing a head are an answer all the same.
    const bool timedOut =
        headWait.completion == 0 || (headWait.completion == WINHTTP_CALLBACK_STATUS_REQUEST_ERROR &&
                                     headWait.error == ERROR_WINHTTP_TIMEOUT);
    return timedOut && !attempt.answered() ? FetchEnd::Silent : FetchEnd::Failed;
  }

  HttpHead head;
  DWORD code = 0, size = sizeof code;
  if (!WinHttpQueryHeaders(req, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &code, &size, WINHTTP_NO_HEADER_INDEX))
    return FetchEnd::Failed;
  head.status = static_cast<int>(code);
  head.server = queryHeader(req, WINHTTP_QUERY_SERVER);
  head.contentType = queryHeader(req, WINHTTP_QUERY_CONTENT_TYPE);
  head.contentEncoding = queryHeader(req, WINHTTP_QUERY_CONTENT_ENCODING);
  head.location = queryHeader(req, WINHTTP_QUERY_LOCATION, &head.hasLocation);
  if (!sink.head(head)) return FetchEnd::Head;

  // Ask what has arrived, then read just that much: a read for more than
  // is there may wait for the rest (it does under wine), and a trickling
  // server would then hold the calling thread.
  Exchange& x = attempt.exchange();
  while (true) {
    attempt.arm();
    if (!WinHttpQueryDataAvailable(req, nullptr)) break;
    DWORD available = 0;
    if (attempt.wait(&available) != WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE || available == 0) break;
    attempt.arm();
    const DWORD want = std::min<DWORD>(available, static_cast<DWORD>(x.buffer.size()));
    if (!WinHttpReadData(req, x.buffer.data(), want, nullptr)) break;
    DWORD got = 0;
    if (attempt.wait(&got) != WINHTTP_CALLBACK_STATUS_READ_COMPLETE || got == 0) break;
    if (!sink.body(std::string_view(x.buffer.data(), got))) break;
  }
  return FetchEnd::Head;
}

}  // namespace kelvorn
