#include "core/pagerank/PageRank.h"

#include <optional>
#include <string_view>

#include "core/pagerank/OpenRankScore.h"
#include "core/pagerank/ToolbarChecksum.h"
#include "core/text/TextHelpers.h"

namespace corvenna {

const char* const PageRankHost = CORVENNA_PAGERANK_HOST;

std::string PageRankQueryAddress(const std::string& url, const std::string& host) {
  // A user name and password are for the page's own server, never for the toolbar service.
  return host + TPageRankCalc::BuildQuery(WithoutUserInfo(url));
}

std::optional<std::string> ToolbarRankIn(std::string_view answer) {
  std::string_view rank = TrimView(answer);
  if (const auto colon = rank.rfind(':'); colon != std::string_view::npos) {
    rank.remove_prefix(colon + 1);
  }
  rank = TrimView(rank);
  if (rank.empty() || rank.size() > 2) return std::nullopt;
  return std::string(rank);
}

std::string ImportedPageRank(const std::string& url, const RankStore* ranks) {
  try {
    if (ranks != nullptr) return OpenRankText(*ranks, url);
  } catch (...) {
    // Out of memory or the like: the cell reads as an unranked page would.
  }
  return "0";
}

}  // namespace corvenna
