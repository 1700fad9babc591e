#pragma once

#include <curl/curl.h>

#include <memory>
#include <set>
#include <stdexcept>
#include <string>

#include "core/net/FetchSettings.h"

namespace corvenna {

// Why a page could not be fetched, in the terms a row's outcome is told in.
enum class FetchFailure {
  BadAddress,         // not an address, or a scheme that is not fetched
  NameNotResolved,    // DNS
  ConnectionRefused,  // nothing listens, or the host cannot be reached
  ConnectionReset,    // reset or closed before the answer was complete
  TimedOut,           // the connect, no-data or whole-fetch bound
  Tls,                // handshake or certificate
  HttpStatus,         // an answer that is neither a page nor a redirect (404, 500, ...)
  BadAnswer,          // an answer that is not readable HTTP
  TooLarge,           // a body beyond the size bound
  RedirectProblem,    // a redirect to an address that cannot be fetched
  Cancelled,
  Other,
};

// What a failed fetch knows; what() is a sentence for people.
class FetchError final : public std::runtime_error {
 public:
  explicit FetchError(const std::string& message, FetchFailure failure = FetchFailure::Other)
      : std::runtime_error(message), failure_(failure) {}

  FetchFailure Failure() const { return failure_; }

  long status = 0;          // the failing answer's status code, when there was one
  std::string statusLine;   // and its status line
  std::string finalUrl;     // the address that failed
  int redirects = 0;        // redirects followed before it
  std::string retryAfter;   // the failing answer's Retry-After header
  bool challenged = false;  // the answer says it is a bot challenge (cf-mitigated)

 private:
  FetchFailure failure_;
};

// A fetched page and what the final answer said of it.
struct FetchedPage {
  std::string body;  // normalised by NormaliseBody once fetched
  long status = 0;
  std::string statusLine;
  std::string finalUrl;
  int redirects = 0;
  // The fetch ended at the redirect limit: the body is empty and no page was reached.
  bool redirectLimitReached = false;
  std::string contentType;  // the Content-Type header
  std::string robotsTag;    // every X-Robots-Tag header, joined with ", "
  std::string linkHeader;   // every Link header, joined with ", "
  bool challenged = false;  // the answer says it is a bot challenge (cf-mitigated)
  // Some address came back in the chain of redirects.
  bool redirectLoop = false;
};

class Transfer;
struct RequestAnswer;

// One page download as a series of requests on one easy handle: the first, then one for each
// redirect followed. Its owner runs each request, with curl_easy_perform or a multi handle, and
// reports its end; the wire rules are the same either way.
class PageFetch final {
 public:
  // Throws FetchError (BadAddress) for an address that cannot be fetched.
  PageFetch(const std::string& url, const FetchSettings& settings);
  ~PageFetch();
  PageFetch(const PageFetch&) = delete;
  PageFetch& operator=(const PageFetch&) = delete;

  CURL* Handle() const;
  Transfer& TransferOf() { return *transfer_; }
  // The address the next (or running) request goes to.
  const std::string& Address() const { return address_; }

  // Sets the handle up for the next request; false when the fetch is already over (its time is
  // spent): then Finished() is true.
  bool PrepareRequest();
  // Reports the end of the running request; true when the fetch is over, false when another
  // request is prepared and wanted.
  bool RequestDone(CURLcode code);

  bool Finished() const { return finished_; }
  bool Succeeded() const { return finished_ && !error_; }
  // The page, its body as it came (not yet normalised): NormaliseBody makes it the text analysed.
  FetchedPage TakePage() { return std::move(page_); }
  const FetchError& Error() const { return *error_; }

 private:
  void Fail(FetchError error);

  std::string address_;
  std::unique_ptr<Transfer> transfer_;
  std::unique_ptr<RequestAnswer> answer_;
  void* headers_ = nullptr;  // curl_slist*, owned
  FetchedPage page_;
  std::set<std::string> visited_;
  int redirectLimit_;
  std::unique_ptr<FetchError> error_;
  bool finished_ = false;
};

// A fetched body as the page analysis reads it: every line break CR LF, NUL bytes kept; a UTF-16
// body as it came.
void NormaliseBody(FetchedPage& page);

}  // namespace corvenna
