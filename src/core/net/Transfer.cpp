/*
 * Runs HTTP requests on one curl easy handle and turns their end into a sentence and a
 * FetchFailure. Prepare resets the request's state and sets the time left; then Perform, or an
 * owner using the handle, runs it while curl calls OnHeader, OnWrite and OnProgress with this
 * object as their user data. The callbacks store the body or hand it on, and can end the transfer
 * by their return value, leaving a flag that says why. Describe and FailureOf read those flags, so
 * ask them before the next Prepare.
 */
#include "core/net/Transfer.h"

#include <algorithm>
#include <cstring>

#include "core/net/ByteBudget.h"
#include "core/net/NetworkInit.h"
#include "core/net/PageFetcher.h"

namespace corvenna {

Transfer::Transfer(const FetchSettings& settings)
    : settings_(settings),
      easy_(nullptr),
      deadline_(Clock::now() + settings.totalTimeout),
      lastByte_(Clock::now()) {
  InitNetwork();
  easy_.reset(curl_easy_init());
  if (!easy_) throw FetchError("cannot create a download handle");
  CURL* h = easy_.get();
  // Keeps curl from using signals for its time-outs, which does not go with transfers on several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer_);
  // Nothing but HTTP and HTTPS is ever spoken, also after a redirect.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Without this, curl would negotiate HTTP/2 over TLS.
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  // Zero would select curl's own default of 300 s, so the least bound passed is 1 ms.
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(std::max<std::int64_t>(1, settings.connectTimeout.count())));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!settings.caFile.empty()) {
    curl_easy_setopt(h, CURLOPT_CAINFO, settings.caFile.c_str());
    // Only the given CA, not the system directory as well.
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  }
  // curl does not copy this list: the member must keep it alive as long as the handle may use it.
  if (!settings.connectTo.empty()) {
    // Empty host and port before the target: any host, any port.
    connectTo_.reset(curl_slist_append(nullptr, ("::" + settings.connectTo).c_str()));
    curl_easy_setopt(h, CURLOPT_CONNECT_TO, connectTo_.get());
  }
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Transfer::OnWrite);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Transfer::OnProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
  // Progress calls are off by default; without them neither cancel nor the idle bound would be
  // noticed.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
}

Transfer::~Transfer() {
  // Bytes still counted go back, since other transfers may be paused waiting for them.
  if (settings_.budget != nullptr) settings_.budget->Give(heldBytes_);
}

// Clears what belongs to one request, including the leave to pass the budget. The deadline and
// cancelled_ stay, as they belong to the whole fetch.
bool Transfer::Prepare(const std::string& url) {
  body_.clear();
  if (settings_.budget != nullptr) settings_.budget->Give(TakeHeldBytes());
  received_ = 0;
  tooLarge_ = false;
  bodyCut_ = false;
  idle_ = false;
  pausedForBudget_ = false;
  pastBudget_ = false;
  errorBuffer_[0] = '\0';
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
  if (left <= 0) return false;
  // The deadline was fixed at construction, so requests share one bound: of 120000 ms, a redirect
  // answered after 50000 ms leaves 70000 ms for the next request.
  curl_easy_setopt(easy_.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(left));
  curl_easy_setopt(easy_.get(), CURLOPT_URL, url.c_str());
  // Restarts the idle clock, so time between two requests is not taken for silence.
  lastByte_ = Clock::now();
  return true;
}

CURLcode Transfer::Perform(const std::string& url) {
  if (!Prepare(url)) return CURLE_OPERATION_TIMEDOUT;
  return curl_easy_perform(easy_.get());
}

std::string Transfer::Describe(CURLcode code) const {
  // The flags come before the code, because curl reports a stop by a callback only as a write
  // error or an abort.
  if (tooLarge_)
    return "the page is larger than " + std::to_string(settings_.maxBodyBytes) + " bytes";
  if (cancelled_) return "cancelled";
  if (idle_) return "no data received for " + std::to_string(settings_.idleTimeout.count()) + " ms";
  // A connect time-out ends with the same code, so the clock must confirm that the whole bound is
  // spent.
  if (code == CURLE_OPERATION_TIMEDOUT && OutOfTime()) {
    return "the download took longer than " + std::to_string(settings_.totalTimeout.count()) +
           " ms";
  }
  std::string text = curl_easy_strerror(code);
  if (errorBuffer_[0] != '\0') text += std::string(": ") + errorBuffer_;
  return text;
}

FetchFailure Transfer::FailureOf(CURLcode code) const {
  // Same order as in Describe, so the class and the sentence agree.
  if (tooLarge_) return FetchFailure::TooLarge;
  if (cancelled_) return FetchFailure::Cancelled;
  if (idle_) return FetchFailure::TimedOut;
  switch (code) {
    case CURLE_URL_MALFORMAT:
      return FetchFailure::BadAddress;
    // The address's scheme was checked before the request: this is an answer that is not
    // HTTP/1.x at all.
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return FetchFailure::BadAnswer;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return FetchFailure::NameNotResolved;
    case CURLE_COULDNT_CONNECT:
      return FetchFailure::ConnectionRefused;
    case CURLE_OPERATION_TIMEDOUT:
      return FetchFailure::TimedOut;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return FetchFailure::ConnectionReset;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
      return FetchFailure::Tls;
    default:
      return FetchFailure::Other;
  }
}

std::size_t Transfer::OnHeader(char* data, std::size_t size, std::size_t count, void* self) {
  auto& t = *static_cast<Transfer*>(self);
  const std::size_t n = size * count;
  t.lastByte_ = Clock::now();
  // Returning 0 makes curl end with a write error; PageFetch stops at a redirect's headers this
  // way and goes by the answer's kind, not the code.
  if (t.headerHook_ != nullptr && !t.headerHook_(t, data, n, t.headerUser_)) return 0;
  return n;
}

std::size_t Transfer::OnWrite(char* data, std::size_t size, std::size_t count, void* self) {
  auto& t = *static_cast<Transfer*>(self);
  const std::size_t n = size * count;
  t.lastByte_ = Clock::now();
  if (t.bodySink_ != nullptr) return t.bodySink_(data, n, t.bodyUser_) ? n : 0;
  // Counted after decoding: a small compressed body must not grow past the bound.
  if (t.received_ + n > t.settings_.maxBodyBytes) {
    if (t.settings_.keepStartOfLargeBody && t.settings_.budget == nullptr) {
      // With a bound of 1000, 900 bytes received and a piece of 300, the first 100 are kept. The 0
      // returned gives a write error, which bodyCut_ lets RequestDone accept as success.
      t.body_.append(data, t.settings_.maxBodyBytes - t.received_);
      t.received_ = t.settings_.maxBodyBytes;
      t.bodyCut_ = true;
      return 0;
    }
    t.tooLarge_ = true;
    t.body_.clear();
    // clear() alone keeps the capacity; the storage is let go before its bytes are given back to
    // the budget.
    t.body_.shrink_to_fit();
    if (t.settings_.budget != nullptr) t.settings_.budget->Give(t.TakeHeldBytes());
    return 0;
  }
  if (t.settings_.budget != nullptr) {
    // Refused bytes come again once the transfer is resumed.
    if (t.pastBudget_) {
      t.settings_.budget->Take(n);
    } else if (!t.settings_.budget->TryTake(n)) {
      // Leaves before received_, heldBytes_ and body_ change, or the piece would be counted twice
      // when it is offered again.
      t.pausedForBudget_ = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    t.heldBytes_ += n;
  }
  t.received_ += n;
  // A body of announced length is held in one buffer, not in one that doubles as it grows.
  if (t.body_.empty()) {
    // The length is -1 when unknown. It is only a hint, capped at maxBodyBytes so that a huge
    // announced length cannot reserve more; a decoded body may still outgrow it.
    curl_off_t announced = -1;
    curl_easy_getinfo(t.easy_.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (announced > 0)
      t.body_.reserve(std::min(static_cast<std::size_t>(announced), t.settings_.maxBodyBytes));
  }
  if (t.zeroCutPiece_ == 0) {
    t.body_.append(data, n);
    return n;
  }
  // Pieces are counted from the start of each write. With pieces of 1025 and a write of 2050 bytes
  // whose only zero is at offset 10, bytes 0 to 9 and 1025 to 2049 are kept.
  for (std::size_t at = 0; at < n; at += t.zeroCutPiece_) {
    const std::size_t piece = std::min(t.zeroCutPiece_, n - at);
    const void* zero = std::memchr(data + at, 0, piece);
    const std::size_t kept =
        zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - (data + at)) : piece;
    t.body_.append(data + at, kept);
  }
  // Reports the full size even when bytes were dropped, as a smaller count would end the transfer.
  return n;
}

// curl calls this even while no data moves, which is how silence is noticed; a non-zero result
// aborts the transfer.
int Transfer::OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(self);
  if (t.settings_.cancel != nullptr && t.settings_.cancel->load()) {
    t.cancelled_ = true;
    return 1;
  }
  // Time spent waiting for the budget is not the server's silence.
  if (t.pausedForBudget_) t.lastByte_ = Clock::now();
  if (Clock::now() - t.lastByte_ > t.settings_.idleTimeout) {
    t.idle_ = true;
    return 1;
  }
  return 0;
}

}  // namespace corvenna
