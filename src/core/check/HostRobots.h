#pragma once

#include <memory>
#include <string>

#include "core/check/RobotsTxt.h"
#include "core/net/FetchSettings.h"

namespace corvenna {

class PageFetch;
struct RowOutcome;

// One host's robots.txt in a run: asked for once, before the host's first page, and shared by
// every row of the host.
class HostRobots {
 public:
  // Not asked for yet; under way; known.
  bool Unasked() const { return state_ == State::Unasked; }
  bool Pending() const { return state_ == State::Pending; }

  // The download of the robots.txt of the host a page is on, its first request prepared; null when
  // there is none to make (the rules are known then: everything allowed for an address that
  // cannot be fetched, nothing when the request cannot be made).
  std::unique_ptr<PageFetch> Begin(const std::string& pageUrl, const FetchSettings& pageSettings);
  // The download ended: its answer sets the rules. Null: it was given up.
  void Ended(PageFetch* fetch);

  // A page search engines may not crawl is not indexable; the verdict on a page read says so
  // with the rule that forbids it, over any other reason.
  void Judge(const std::string& pageUrl, RowOutcome& outcome) const;

 private:
  enum class State { Unasked, Pending, Known };
  State state_ = State::Unasked;
  RobotsRules rules_;
};

}  // namespace corvenna
