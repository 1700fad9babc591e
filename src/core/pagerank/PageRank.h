#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvenna {

class RankStore;

// Scheme and host of the toolbar query service, fixed when the program is built.
extern const char* const PageRankHost;

// A page's PageRank comes from the toolbar service first: the address asked, and the rank its
// answer gives (the text after the answer's last colon, one or two characters), or nothing when
// the answer holds none.
std::string PageRankQueryAddress(const std::string& url, const std::string& host);
std::optional<std::string> ToolbarRankIn(std::string_view answer);

// When the toolbar gives no rank: the score of the page's domain in the imported ranks, or "0"
// without them. Never throws.
std::string ImportedPageRank(const std::string& url, const RankStore* ranks);

}  // namespace corvenna
