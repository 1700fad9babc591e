#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/check/PageAnalysis.h"
#include "core/check/RowOutcome.h"
#include "core/net/FetchSettings.h"
#include "core/net/PageFetcher.h"

namespace corvenna {

// When a failed download is tried again: a reset connection, a time-out, a 5xx, a 429.
struct RetrySettings {
  // The waits before the second and third downloads; their number is the number of retries.
  std::vector<std::chrono::milliseconds> backoff{std::chrono::seconds{1}, std::chrono::seconds{4}};
  // A Retry-After answer is honoured up to this long, instead of the back-off.
  std::chrono::milliseconds maxRetryAfter{std::chrono::seconds{60}};
};

// The verdict on one backlink page: what the row's cells say, and why.
struct PageVerdict {
  RowOutcome outcome;
  LinkFinding link;       // when the outcome is Linked
  std::string targetUrl;  // the target, with "http://" added once the page was fetched
};

// The rules of a page's check; the checking engine runs the downloads: the verdict on a fetched
// page (its body normalised) or on a failed download, how long to wait before trying a failed
// download again (nothing: not again), whether that wait holds off the whole host (429 and 503),
// and the outcome's time stamps.
PageVerdict VerdictOnPage(const FetchedPage& page, const std::string& targetUrl,
                          LinkMatch match = LinkMatch::Prefix);
PageVerdict VerdictOnFailure(const FetchError& error, const std::string& targetUrl);
std::optional<std::chrono::milliseconds> RetryWait(const FetchError& error, std::size_t retriesDone,
                                                   const RetrySettings& retry);
bool AsksHostToWait(const FetchError& error);
void StampOutcome(RowOutcome& outcome, int attempts, std::chrono::steady_clock::time_point started);

// How long a Retry-After value asks to wait (seconds or an HTTP date), or nothing when it says
// nothing usable.
std::optional<std::chrono::milliseconds> RetryAfterWait(const std::string& value);

}  // namespace corvenna
