#include "core/pagerank/PageRank.h"

#include <string_view>

#include "core/net/TextFetcher.h"
#include "core/pagerank/ToolbarChecksum.h"

namespace corvenna {

const char* const PageRankHost = CORVENNA_PAGERANK_HOST;

namespace {
std::string_view Trim(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= 32) s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32) s.remove_suffix(1);
  return s;
}
}  // namespace

std::string GetPageRank(const std::string& url, const std::string& host,
                        const FetchSettings& settings) {
  try {
    const std::string answer = GetUrlText(host + TPageRankCalc::BuildQuery(url), settings);
    std::string_view rank = Trim(answer);
    // The rank is whatever follows the answer's last colon.
    if (const auto colon = rank.rfind(':'); colon != std::string_view::npos) {
      rank.remove_prefix(colon + 1);
    }
    rank = Trim(rank);
    if (rank.empty() || rank.size() > 2) return "0";
    return std::string(rank);
  } catch (...) {
    return "0";
  }
}

}  // namespace corvenna
