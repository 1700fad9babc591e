#include "core/pagerank/PageRank.h"

#include <string_view>

#include "core/net/TextFetcher.h"
#include "core/pagerank/ToolbarChecksum.h"
#include "core/text/TextHelpers.h"

namespace corvenna {

const char* const PageRankHost = CORVENNA_PAGERANK_HOST;

std::string PageRankQueryAddress(const std::string& url, const std::string& host) {
  return host + TPageRankCalc::BuildQuery(url);
}

std::string ReadPageRankAnswer(std::string_view answer) {
  std::string_view rank = TrimView(answer);
  // The rank is whatever follows the answer's last colon.
  if (const auto colon = rank.rfind(':'); colon != std::string_view::npos) {
    rank.remove_prefix(colon + 1);
  }
  rank = TrimView(rank);
  if (rank.empty() || rank.size() > 2) return "0";
  return std::string(rank);
}

std::string GetPageRank(const std::string& url, const std::string& host,
                        const FetchSettings& settings) {
  try {
    return ReadPageRankAnswer(GetUrlText(PageRankQueryAddress(url, host), settings));
  } catch (...) {
    return "0";
  }
}

}  // namespace corvenna
