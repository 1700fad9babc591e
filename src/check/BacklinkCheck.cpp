#include "check/BacklinkCheck.h"

namespace corvenna {
// Placeholder bodies; replaced by the real analysis.
LinkFinding AnalyzePage(std::string_view, std::string_view) { return {}; }
bool CheckBacklink(const std::string&, std::string&, std::string& anchorText, bool& nofollow,
                   const FetchSettings&) {
  anchorText.clear();
  nofollow = false;
  return false;
}
}  // namespace corvenna
