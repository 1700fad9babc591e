#include "core/net/PageFetcher.h"

#include <curl/curl.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string_view>

#include "core/html/PageCharset.h"
#include "core/net/CurlHandle.h"
#include "core/net/Transfer.h"
#include "core/text/HiddenPasswords.h"
#include "core/text/TextHelpers.h"
#include "core/text/TextLines.h"

namespace corvenna {

namespace {

std::string GetPart(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK) return {};
  CurlString owner(text);
  return text;
}

// Checks the scheme of a parsed address and gives the address to request. Only http and https are
// fetched; another scheme with an explicit port is asked for as plain HTTP on that port.
std::string RequestAddress(CURLU* url, std::string_view given) {
  const std::string scheme = GetPart(url, CURLUPART_SCHEME);
  if (scheme != "http" && scheme != "https") {
    char* port = nullptr;
    if (curl_url_get(url, CURLUPART_PORT, &port, 0) != CURLUE_OK) {
      throw FetchError("unsupported address scheme: " + std::string(given),
                       FetchFailure::BadAddress);
    }
    curl_free(port);
    curl_url_set(url, CURLUPART_SCHEME, "http", 0);
  }
  return GetPart(url, CURLUPART_URL);
}

CurlUrl NewUrl() {
  CurlUrl url(curl_url());
  if (!url) throw FetchError("out of memory");
  return url;
}

std::string FirstAddress(const std::string& given) {
  std::string text(TrimView(given));
  std::replace(text.begin(), text.end(), '\\', '/');
  CurlUrl url = NewUrl();
  // No default scheme: an address typed without one is refused, not guessed.
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    // The error is shown and saved: the address's password is not.
    throw FetchError("malformed address: " + HideUrlPassword(given), FetchFailure::BadAddress);
  }
  return RequestAddress(url.get(), given);
}

// Resolves a Location value against the address that answered with it.
std::string NextAddress(const std::string& current, const std::string& location) {
  std::string text(TrimView(location));
  std::replace(text.begin(), text.end(), '\\', '/');
  if (text.empty() || text.front() == '#') return current;
  CurlUrl url = NewUrl();
  if (curl_url_set(url.get(), CURLUPART_URL, current.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
          CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    throw FetchError("malformed redirect address: " + HideUrlPassword(text),
                     FetchFailure::RedirectProblem);
  }
  try {
    return RequestAddress(url.get(), text);
  } catch (const FetchError& error) {
    throw FetchError(error.what(), FetchFailure::RedirectProblem);
  }
}

}  // namespace

// The class of an answer, fixed when its header block is complete.
struct RequestAnswer {
  enum class Kind { Pending, Success, Redirect, Failure };
  Kind kind = Kind::Pending;
  long status = 0;
  std::string statusLine;
  std::string location;
};

namespace {

using Answer = RequestAnswer;

// Reads each answer's header block; stops the transfer at its end unless the body is wanted, so a
// redirect or error body is never waited for.
bool ClassifyHeader(Transfer& transfer, const char* data, std::size_t size, void* user) {
  auto& answer = *static_cast<Answer*>(user);
  const std::string_view line(data, size);
  if (line.starts_with("HTTP/")) {
    answer.statusLine = std::string(TrimView(line));
    return true;
  }
  if (!TrimView(line).empty()) return true;

  CURL* h = transfer.Handle();
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  // An interim answer (100 Continue) is skipped; the real one follows.
  if (status >= 100 && status < 200) return true;
  answer.status = status;
  curl_header* header = nullptr;
  const bool hasLocation =
      curl_easy_header(h, "Location", 0, CURLH_HEADER, -1, &header) == CURLHE_OK;
  if (hasLocation || (status >= 300 && status < 400 && status != 304)) {
    answer.kind = Answer::Kind::Redirect;
    answer.location = hasLocation && header->value != nullptr ? header->value : "";
    return false;
  }
  if (status >= 200 && status < 300) {
    answer.kind = Answer::Kind::Success;
    return true;
  }
  answer.kind = Answer::Kind::Failure;
  return false;
}

// Every value of a header of the last answer, joined with ", ".
std::string HeaderValues(CURL* h, const char* name) {
  std::string joined;
  curl_header* header = nullptr;
  for (std::size_t index = 0;
       curl_easy_header(h, name, index, CURLH_HEADER, -1, &header) == CURLHE_OK; ++index) {
    if (!joined.empty()) joined += ", ";
    if (header->value != nullptr) joined += header->value;
    if (index + 1 >= header->amount) break;
  }
  return joined;
}

}  // namespace

PageFetch::PageFetch(const std::string& url, const FetchSettings& settings)
    : address_(FirstAddress(url)),
      transfer_(std::make_unique<Transfer>(settings)),
      answer_(std::make_unique<RequestAnswer>()),
      redirectLimit_(settings.redirectLimit) {
  CURL* h = transfer_->Handle();
  // Exactly these headers besides Host (and Cookie, which curl writes before them).
  curl_slist* list = nullptr;
  for (const char* line :
       {"Accept: text/html, */*", "Accept-Encoding: identity", "User-Agent: MSIE 6.0"}) {
    curl_slist* grown = curl_slist_append(list, line);
    if (grown == nullptr) {
      curl_slist_free_all(list);
      throw FetchError("out of memory");
    }
    list = grown;
  }
  headers_ = list;
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);
  // Decodes a compressed body a server sends although identity was asked; the header above keeps
  // curl from announcing encodings of its own.
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  // Always a direct connection, whatever the environment's proxy variables say.
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  // Cookies live in this handle only, across the redirects of this fetch.
  curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
}

PageFetch::~PageFetch() {
  // The handle goes before the header list it points to.
  transfer_.reset();
  curl_slist_free_all(static_cast<curl_slist*>(headers_));
}

CURL* PageFetch::Handle() const {
  return transfer_->Handle();
}

void PageFetch::Fail(FetchError error) {
  error.finalUrl = address_;
  error.redirects = page_.redirects;
  error_ = std::make_unique<FetchError>(std::move(error));
  finished_ = true;
}

bool PageFetch::PrepareRequest() {
  if (finished_) return false;
  *answer_ = RequestAnswer{};
  transfer_->SetHeaderHook(&ClassifyHeader, answer_.get());
  if (transfer_->Prepare(address_)) return true;
  Fail(FetchError(transfer_->Describe(CURLE_OPERATION_TIMEDOUT), FetchFailure::TimedOut));
  return false;
}

bool PageFetch::RequestDone(CURLcode code) {
  Transfer& transfer = *transfer_;
  CURL* h = transfer.Handle();
  const RequestAnswer& answer = *answer_;
  switch (answer.kind) {
    case Answer::Kind::Redirect:
      if (transfer.Cancelled()) {
        Fail(FetchError("cancelled", FetchFailure::Cancelled));
        return true;
      }
      if (++page_.redirects >= redirectLimit_) {
        page_.finalUrl = address_;
        page_.status = answer.status;
        page_.statusLine = answer.statusLine;
        page_.redirectLimitReached = true;
        finished_ = true;
        return true;
      }
      visited_.insert(address_);
      try {
        address_ = NextAddress(address_, answer.location);
      } catch (FetchError& error) {
        Fail(std::move(error));
        return true;
      }
      if (visited_.contains(address_)) page_.redirectLoop = true;
      return !PrepareRequest();
    case Answer::Kind::Failure: {
      FetchError error("HTTP " + std::to_string(answer.status) + ": " + answer.statusLine,
                       FetchFailure::HttpStatus);
      error.status = answer.status;
      error.statusLine = answer.statusLine;
      error.retryAfter = HeaderValues(h, "Retry-After");
      error.challenged = !HeaderValues(h, "cf-mitigated").empty();
      Fail(std::move(error));
      return true;
    }
    case Answer::Kind::Success:
      // A body cut short by the server keeps the bytes that came.
      if (code == CURLE_OK || (code == CURLE_PARTIAL_FILE && !transfer.TooLarge()) ||
          (code == CURLE_WRITE_ERROR && transfer.BodyCut())) {
        page_.body = std::move(transfer.Body());
        page_.status = answer.status;
        page_.statusLine = answer.statusLine;
        page_.finalUrl = address_;
        page_.contentType = HeaderValues(h, "Content-Type");
        page_.robotsTag = HeaderValues(h, "X-Robots-Tag");
        page_.linkHeader = HeaderValues(h, "Link");
        page_.challenged = !HeaderValues(h, "cf-mitigated").empty();
        finished_ = true;
        return true;
      }
      Fail(FetchError(transfer.Describe(code), transfer.FailureOf(code)));
      return true;
    case Answer::Kind::Pending:
      if (code == CURLE_OK)
        Fail(FetchError("no answer", FetchFailure::ConnectionReset));
      else
        Fail(FetchError(transfer.Describe(code), transfer.FailureOf(code)));
      return true;
  }
  return true;
}

void NormaliseBody(FetchedPage& page) {
  // A UTF-16 page's line breaks are two bytes each: they are read after decoding.
  if (IsUtf16Page(page.contentType, page.body)) return;
  page.body = JoinLinesCrLf(page.body);
}

}  // namespace corvenna
