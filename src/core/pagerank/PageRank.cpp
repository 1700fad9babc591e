#include "core/pagerank/PageRank.h"

#include <string_view>

#include "core/net/TextFetcher.h"
#include "core/pagerank/ToolbarChecksum.h"
#include "core/text/TextHelpers.h"

namespace corvenna {

const char* const PageRankHost = CORVENNA_PAGERANK_HOST;

std::string GetPageRank(const std::string& url, const std::string& host,
                        const FetchSettings& settings) {
  try {
    const std::string answer = GetUrlText(host + TPageRankCalc::BuildQuery(url), settings);
    std::string_view rank = TrimView(answer);
    // The rank is whatever follows the answer's last colon.
    if (const auto colon = rank.rfind(':'); colon != std::string_view::npos) {
      rank.remove_prefix(colon + 1);
    }
    rank = TrimView(rank);
    if (rank.empty() || rank.size() > 2) return "0";
    return std::string(rank);
  } catch (...) {
    return "0";
  }
}

}  // namespace corvenna
