#include "core/check/BacklinkCheck.h"

#include <utility>

#include "core/check/PageCheck.h"

namespace corvenna {

bool CheckBacklink(const std::string& backlinkUrl, std::string& targetUrl, std::string& anchorText,
                   bool& nofollow, const FetchSettings& settings) {
  PageVerdict verdict = InspectPage(backlinkUrl, targetUrl, settings);
  // Every failure shows as "not found": the target keeps the form it was given in.
  targetUrl = std::move(verdict.targetUrl);
  anchorText = std::move(verdict.link.anchorText);
  nofollow = verdict.link.nofollow;
  return verdict.outcome.kind == Outcome::Linked;
}

}  // namespace corvenna
