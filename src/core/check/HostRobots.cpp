#include "core/check/HostRobots.h"

#include "core/check/Indexability.h"
#include "core/check/RowOutcome.h"
#include "core/net/PageFetcher.h"

namespace corvenna {

std::unique_ptr<PageFetch> HostRobots::Begin(const std::string& pageUrl,
                                             const FetchSettings& pageSettings) {
  state_ = State::Known;
  const std::optional<std::string> address = ResolvedAddress(pageUrl, "/robots.txt");
  if (!address) return nullptr;
  FetchSettings settings = pageSettings;
  settings.maxBodyBytes = RobotsRules::kMostBytes;
  settings.keepStartOfLargeBody = true;
  // Up to five redirects are followed.
  settings.redirectLimit = 6;
  // At most 500 KiB, outside the pages' budget: a robots.txt never waits for pages to be analysed.
  settings.budget = nullptr;
  std::unique_ptr<PageFetch> fetch;
  try {
    fetch = std::make_unique<PageFetch>(*address, settings);
  } catch (const FetchError&) {
    return nullptr;
  }
  if (!fetch->PrepareRequest()) {
    rules_ = RobotsRules::Unavailable();
    return nullptr;
  }
  state_ = State::Pending;
  return fetch;
}

void HostRobots::Ended(PageFetch* fetch) {
  state_ = State::Known;
  if (fetch == nullptr || !fetch->Finished()) {
    rules_ = RobotsRules::Unavailable();
    return;
  }
  if (fetch->Succeeded()) {
    const FetchedPage page = fetch->TakePage();
    // A redirect chain past its limit reaches no file: as if there were none.
    rules_ = page.redirectLimitReached ? RobotsRules::AllAllowed() : RobotsRules::Parse(page.body);
    return;
  }
  const FetchError& error = fetch->Error();
  // 4xx: no rules, so everything is allowed; 5xx or no answer: nothing is.
  const bool clientError =
      error.Failure() == FetchFailure::HttpStatus && error.status >= 400 && error.status < 500;
  rules_ = clientError ? RobotsRules::AllAllowed() : RobotsRules::Unavailable();
}

void HostRobots::Judge(const std::string& pageUrl, RowOutcome& outcome) const {
  if (state_ != State::Known || !PageWasRead(outcome.kind)) return;
  RobotsRules::Verdict verdict = rules_.Check(RobotsPathOf(pageUrl));
  if (verdict.allowed) return;
  outcome.indexable = false;
  outcome.indexReason = "robots-txt-disallow";
  outcome.canonicalUrl.clear();
  outcome.robotsRule = std::move(verdict.rule);
}

}  // namespace corvenna
