#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/check/PageLink.h"

namespace corvenna {

// Why a row reads as it does. Only Linked and LinkMissing mean the page was read; every other
// outcome says the page could not be checked, so a "not found" in the table is not a lost link.
enum class Outcome {
  Linked,           // fetched, and it links to the target
  LinkMissing,      // fetched (a 2xx page), and it holds no link to the target
  PageGone,         // 404 or 410
  Blocked,          // 401, 403, 407, 429, 451, or a challenge page
  ServerError,      // 5xx after the retries, or another answer no page can be read from
  Unreachable,      // DNS, connection refused or reset, a time-out, TLS
  RedirectProblem,  // a loop, too many redirects, or a redirect to an address not fetched
  NotHtml,          // an image, a PDF, anything but a page
  TooLarge,         // beyond the size bound
  InvalidUrl,       // the list line is not an address that can be fetched
  NotChecked,       // the run stopped before the row, or its download was cancelled
};

// The outcome as tools read it: "link-missing".
std::string_view OutcomeName(Outcome outcome);
// The outcome as people read it: "link missing".
std::string_view OutcomeLabel(Outcome outcome);
std::optional<Outcome> OutcomeFromName(std::string_view name);
// Linked and LinkMissing: the page was read and the verdict is about the link.
bool PageWasRead(Outcome outcome);

// A row's outcome with the details that explain it.
struct RowOutcome {
  Outcome kind = Outcome::NotChecked;
  long httpStatus = 0;   // the final answer's status, when there was one
  std::string reason;    // its reason phrase: "Not Found"
  std::string finalUrl;  // the address after redirects
  int redirects = 0;
  std::string error;          // what went wrong, for people: "connection refused"
  std::string robots;         // page-level robots rules that apply to links ("nofollow")
  std::string rel;            // the found link's rel attribute
  bool anchorCut = false;     // the anchor text was cut at its bound
  // When the page was read: its links to the target, the first included, up to kKeptLinks of
  // them, and how many it holds in all.
  std::vector<PageLink> links;
  std::size_t linkCount = 0;
  // Whether search engines may index the page, when it was read; if not, why ("noindex-meta",
  // "noindex-header", "canonical-elsewhere", "robots-txt-disallow") and the canonical address or
  // the robots.txt rule it names.
  bool indexable = true;
  std::string indexReason;
  std::string canonicalUrl;
  std::string robotsRule;
  // The link was found only once the page's scripts ran in a browser.
  bool rendered = false;
  // Why the browser's look at the page gave nothing, when it was asked for and failed.
  std::string renderFailed;
  std::string checkedAt;      // when the row was checked, UTC, "2026-12-16T09:30:00Z"
  long long fetchMillis = 0;  // the page's download and retries, in milliseconds
  int attempts = 0;           // downloads of the page, the first included
};

// A few words for the table: "404 page gone", "unreachable: connection refused".
std::string OutcomeNote(const RowOutcome& outcome);

// "182 linked, 9 link missing, 6 page gone, 3 unreachable"; "nothing checked" for none.
std::string OutcomeCountsText(const std::map<Outcome, int>& counts);

}  // namespace corvenna
