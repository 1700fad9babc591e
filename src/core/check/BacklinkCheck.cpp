#include "core/check/BacklinkCheck.h"

#include <utility>

#include "core/check/PageAnalysis.h"
#include "core/net/PageFetcher.h"
#include "core/text/TextHelpers.h"

namespace corvenna {

bool CheckBacklink(const std::string& backlinkUrl, std::string& targetUrl, std::string& anchorText,
                   bool& nofollow, const FetchSettings& settings) {
  nofollow = false;
  anchorText.clear();
  bool found = false;
  try {
    const std::string page = FetchPage(backlinkUrl, settings);
    // The scheme is added only after a successful download, so a failed row keeps the target
    // as the user typed it.
    EnsureScheme(targetUrl);
    LinkFinding finding = AnalyzePage(page, targetUrl);
    found = finding.found;
    nofollow = finding.nofollow;
    anchorText = std::move(finding.anchorText);
  } catch (...) {
    // Every failure shows as "not found" in the row.
  }
  return found;
}

}  // namespace corvenna
