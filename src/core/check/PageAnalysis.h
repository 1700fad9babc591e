#pragma once

#include <string>
#include <string_view>

namespace corvenna {

struct LinkFinding {
  bool found = false;
  std::string anchorText;  // decoded, lower-cased, trimmed
  bool nofollow = false;
};

// Looks for the first link to targetUrl (already carrying its scheme) in a page's text.
LinkFinding AnalyzePage(std::string_view page, std::string_view targetUrl);

}  // namespace corvenna
