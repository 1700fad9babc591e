/*
 * Turns the result of a page fetch into the verdict for one row of a link check, and decides
 * whether a failed fetch is worth another try. A fetched page is screened for redirect trouble and
 * non-page content, converted to UTF-8, searched for links to the target and judged for
 * indexability; a failed fetch is mapped from its failure kind to an outcome and an error text.
 * Retry decisions read the same fetch error, preferring the wait the server asked for over the
 * configured backoff. The functions share no state, so everything they need comes in as arguments.
 */
#include "core/check/PageCheck.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <ctime>

#include "core/check/Indexability.h"
#include "core/check/KeptTexts.h"
#include "core/html/PageCharset.h"
#include "core/net/PageFetcher.h"
#include "core/text/TextHelpers.h"
#include "core/text/TextSearch.h"
#include "core/text/UtcTime.h"

namespace corvenna {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The first bytes of files that are not pages, as they stand after the fetch's line breaks.
bool LooksBinary(std::string_view body) {
  // Matched only at the very start of the body, so a page that merely mentions "%PDF-" further
  // down is not taken for a file.
  static constexpr std::array<std::string_view, 7> kSignatures = {
      "\x89PNG", "%PDF-", "GIF87a", "GIF89a", "\xFF\xD8\xFF", "PK\x03\x04", "\x1F\x8B"};
  return std::any_of(kSignatures.begin(), kSignatures.end(),
                     [body](std::string_view signature) { return body.starts_with(signature); });
}

// Whether a body can hold links: HTML, and text that a misconfigured server labels otherwise.
bool IsPage(std::string_view contentType, std::string_view body) {
  // Parameters, case and outer blanks are dropped first: "Text/HTML; charset=utf-8" becomes
  // "text/html". With no semicolon, find gives npos and substr keeps the whole value.
  const std::string media = LowerAscii(TrimView(contentType.substr(0, contentType.find(';'))));
  // Without a media type the body decides. An empty body matches no signature, so it counts as a
  // page and ends up as one without the link.
  if (media.empty()) return !LooksBinary(body);
  if (media.starts_with("text/") || media == "application/xhtml+xml" || media == "application/xml")
    return true;
  // Servers that know no better send pages as octet streams: what begins with a tag is one.
  if (media == "application/octet-stream" || media == "binary/octet-stream")
    return TrimView(body).starts_with('<');
  // Any other declared type, such as image/png or application/json, is refused whatever the body
  // holds.
  return false;
}

// The pages that bot defences answer with instead of the page asked for.
bool IsChallengePage(std::string_view body) {
  static constexpr std::array<std::string_view, 7> kMarkers = {"<title>Just a moment...</title>",
                                                               "/cdn-cgi/challenge-platform/",
                                                               "Attention Required! | Cloudflare",
                                                               "cf-browser-verification",
                                                               "_Incapsula_Resource",
                                                               "captcha-delivery.com",
                                                               "px-captcha"};
  // TextPos yields 0 when the marker is absent, so a match at the very start of the body still
  // counts.
  return std::any_of(kMarkers.begin(), kMarkers.end(),
                     [body](std::string_view marker) { return TextPos(marker, body, false) != 0; });
}

// "HTTP/1.1 404 Not Found" gives "Not Found".
std::string ReasonPhrase(std::string_view statusLine) {
  std::string_view rest = TrimView(statusLine);
  // Each pass drops one word, first the protocol and then the status code. "HTTP/2 200" runs out
  // of blanks on the second pass and gives an empty reason.
  for (int words = 0; words < 2; ++words) {
    const std::size_t blank = rest.find(' ');
    if (blank == std::string_view::npos) return {};
    rest = TrimView(rest.substr(blank + 1));
  }
  return std::string(rest);
}

// What made the whole page nofollow, as a row's detail says it; empty when nothing did.
std::string PageNofollowSources(bool metaTag, bool header) {
  if (!metaTag && !header) return {};
  if (metaTag && header) return "nofollow (robots meta tag, X-Robots-Tag)";
  return metaTag ? "nofollow (robots meta tag)" : "nofollow (X-Robots-Tag)";
}

}  // namespace

// The checks run in order of precedence: redirect trouble, then content type, then the link
// search. The two early returns leave the link finding and the indexability fields at their
// defaults.
PageVerdict VerdictOnPage(const FetchedPage& page, const std::string& targetUrl, LinkMatch match) {
  PageVerdict verdict;
  verdict.targetUrl = targetUrl;
  // The scheme is added only once the page was fetched, so a failed row keeps the target as the
  // user typed it.
  EnsureScheme(verdict.targetUrl);
  RowOutcome& outcome = verdict.outcome;
  outcome.httpStatus = page.status;
  outcome.reason = KeptDetail(ReasonPhrase(page.statusLine));
  outcome.finalUrl = KeptDetail(page.finalUrl);
  outcome.redirects = page.redirects;
  if (page.redirectLimitReached) {
    outcome.kind = Outcome::RedirectProblem;
    outcome.error = page.redirectLoop ? "redirect loop" : "too many redirects";
    return verdict;
  }
  if (!IsPage(page.contentType, page.body)) {
    outcome.kind = Outcome::NotHtml;
    outcome.error =
        page.contentType.empty() ? "not a page" : KeptDetail("not a page: " + page.contentType);
    return verdict;
  }
  // The page as UTF-8, so that the anchor text is too; most pages are already.
  const std::optional<std::string> converted =
      PageToUtf8(page.body, PageCharset(page.contentType, page.body));
  // The converted text is used only when a conversion took place; otherwise the fetched body is
  // read directly, without a copy.
  verdict.link = AnalyzePage(converted ? *converted : page.body, verdict.targetUrl, match);
  // Page-level robots rules: from its meta tags and its X-Robots-Tag headers.
  const bool headerNofollow = RobotsHeaderSaysNofollow(page.robotsTag);
  outcome.robots = PageNofollowSources(verdict.link.robotsNofollow, headerNofollow);
  // AnalyzePage sees only the markup, so a nofollow from the response headers has to be added
  // here. It is set only on a found link, while outcome.robots reports the header either way.
  if (headerNofollow && verdict.link.found) verdict.link.nofollow = true;
  outcome.rel = verdict.link.rel;
  outcome.anchorCut = verdict.link.anchorCut;
  // The list is moved, not copied: from here on read the links from the outcome, not from
  // verdict.link. The count beside it stays valid in both.
  outcome.links = std::move(verdict.link.links);
  outcome.linkCount = verdict.link.linkCount;
  // Worked out before the link result is looked at, so a page that lacks the link still reports
  // whether it can be indexed.
  Indexability index =
      IndexabilityOfPage(verdict.link.robotsNoindex, page.robotsTag, verdict.link.canonicalHref,
                         page.linkHeader, page.finalUrl);
  outcome.indexable = index.indexable;
  outcome.indexReason = std::move(index.reason);
  outcome.canonicalUrl = std::move(index.canonicalUrl);
  if (verdict.link.found) {
    outcome.kind = Outcome::Linked;
  } else if (page.challenged || IsChallengePage(page.body)) {
    outcome.kind = Outcome::Blocked;
    outcome.error = "a bot challenge instead of the page";
  } else {
    outcome.kind = Outcome::LinkMissing;
  }
  return verdict;
}

namespace {

// The gone statuses are tested before the challenge flag, so a challenged 404 is PageGone but a
// challenged 503 is Blocked. Whatever is left, a plain 400 as well as a 500, becomes ServerError.
Outcome OutcomeOfStatus(long status, bool challenged) {
  if (status == 404 || status == 410) return Outcome::PageGone;
  if (status == 401 || status == 403 || status == 407 || status == 429 || status == 451 ||
      challenged)
    return Outcome::Blocked;
  return Outcome::ServerError;
}

}  // namespace

// The target stays as the caller passed it, with no scheme added. The error text starts as the
// exception's message, and the cases below keep it, prefix it or clear it.
PageVerdict VerdictOnFailure(const FetchError& error, const std::string& targetUrl) {
  PageVerdict verdict;
  verdict.targetUrl = targetUrl;
  RowOutcome& outcome = verdict.outcome;
  outcome.httpStatus = error.status;
  outcome.reason = KeptDetail(ReasonPhrase(error.statusLine));
  outcome.finalUrl = KeptDetail(error.finalUrl);
  outcome.redirects = error.redirects;
  outcome.error = KeptDetail(error.what());
  switch (error.Failure()) {
    case FetchFailure::HttpStatus:
      outcome.kind = OutcomeOfStatus(error.status, error.challenged);
      // The status and reason phrase set above already describe this failure.
      outcome.error.clear();
      break;
    case FetchFailure::BadAddress:
      outcome.kind = Outcome::InvalidUrl;
      break;
    case FetchFailure::NameNotResolved:
      outcome.kind = Outcome::Unreachable;
      outcome.error = "DNS failure: " + outcome.error;
      break;
    case FetchFailure::ConnectionRefused:
      outcome.kind = Outcome::Unreachable;
      outcome.error = "connection refused: " + outcome.error;
      break;
    case FetchFailure::ConnectionReset:
      outcome.kind = Outcome::Unreachable;
      outcome.error = "connection reset: " + outcome.error;
      break;
    case FetchFailure::TimedOut:
      outcome.kind = Outcome::Unreachable;
      outcome.error = "timed out: " + outcome.error;
      break;
    case FetchFailure::Tls:
      outcome.kind = Outcome::Unreachable;
      outcome.error = "TLS failure: " + outcome.error;
      break;
    case FetchFailure::BadAnswer:
      outcome.kind = Outcome::ServerError;
      break;
    case FetchFailure::TooLarge:
      outcome.kind = Outcome::TooLarge;
      break;
    case FetchFailure::RedirectProblem:
      outcome.kind = Outcome::RedirectProblem;
      break;
    case FetchFailure::Cancelled:
      outcome.kind = Outcome::NotChecked;
      break;
    case FetchFailure::Other:
      outcome.kind = Outcome::Unreachable;
      break;
  }
  return verdict;
}

namespace {

// Whether a failure may pass with time: a dropped connection, a time-out, a busy server.
bool IsPassing(const FetchError& error) {
  switch (error.Failure()) {
    case FetchFailure::ConnectionReset:
    case FetchFailure::TimedOut:
      return true;
    case FetchFailure::HttpStatus:
      // A 404 or 403 is final, while 429 and the whole 5xx range may be retried.
      return error.status == 429 || (error.status >= 500 && error.status <= 599);
    default:
      return false;
  }
}

}  // namespace

// The number of backoff entries is also the retry limit. With three entries, retriesDone 0, 1 and
// 2 give a wait and 3 gives none; the size test also keeps the index below in range.
std::optional<milliseconds> RetryWait(const FetchError& error, std::size_t retriesDone,
                                      const RetrySettings& retry) {
  if (!IsPassing(error) || retriesDone >= retry.backoff.size()) return std::nullopt;
  // The server's wait replaces the backoff even when it is shorter, and is capped at
  // maxRetryAfter.
  if (const auto asked = RetryAfterWait(error.retryAfter))
    return std::min(*asked, retry.maxRetryAfter);
  return retry.backoff[retriesDone];
}

bool AsksHostToWait(const FetchError& error) {
  return error.Failure() == FetchFailure::HttpStatus &&
         (error.status == 429 || error.status == 503);
}

// The duration comes from the steady clock, so a change of system time cannot distort it; started
// must come from that clock too. checkedAt is the time of this call.
void StampOutcome(RowOutcome& outcome, int attempts, Clock::time_point started) {
  outcome.attempts = attempts;
  outcome.fetchMillis = std::chrono::duration_cast<milliseconds>(Clock::now() - started).count();
  outcome.checkedAt = UtcNow();
}

// Accepts both forms of Retry-After, a number of seconds or a date. An empty or unreadable value
// gives nullopt, which makes RetryWait fall back to its backoff.
std::optional<milliseconds> RetryAfterWait(const std::string& value) {
  const std::string_view text = TrimView(value);
  // Needed before the digit test, since all_of is true for an empty range and stoll would then
  // throw.
  if (text.empty()) return std::nullopt;
  if (std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    // Anything past a day is as good as never; the cap below applies anyway.
    if (text.size() > 6) return milliseconds{86400000};
    // At most six digits get here, so stoll cannot overflow: "120" gives 120000 ms.
    return milliseconds{std::stoll(std::string(text)) * 1000};
  }
  // curl_getdate needs a null-terminated string, which a trimmed view does not guarantee.
  const std::string date(text);
  const time_t when = curl_getdate(date.c_str(), nullptr);
  if (when == -1) return std::nullopt;
  const time_t now = std::time(nullptr);
  // A date already past gives a wait of zero, not a negative one.
  return milliseconds{when > now ? (when - now) * 1000LL : 0};
}

}  // namespace corvenna
