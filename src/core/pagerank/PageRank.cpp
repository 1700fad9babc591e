#include "core/pagerank/PageRank.h"

#include <optional>
#include <string_view>

#include "core/net/TextFetcher.h"
#include "core/pagerank/OpenRankScore.h"
#include "core/pagerank/ToolbarChecksum.h"
#include "core/text/TextHelpers.h"

namespace corvenna {

const char* const PageRankHost = CORVENNA_PAGERANK_HOST;

namespace {

// The rank in a toolbar answer: whatever follows its last colon, when that is one or two
// characters.
std::optional<std::string> ToolbarRank(std::string_view answer) {
  std::string_view rank = TrimView(answer);
  if (const auto colon = rank.rfind(':'); colon != std::string_view::npos) {
    rank.remove_prefix(colon + 1);
  }
  rank = TrimView(rank);
  if (rank.empty() || rank.size() > 2) return std::nullopt;
  return std::string(rank);
}

}  // namespace

std::string PageRankQueryAddress(const std::string& url, const std::string& host) {
  // A user name and password are for the page's own server, never for the toolbar service.
  return host + TPageRankCalc::BuildQuery(WithoutUserInfo(url));
}

std::string ReadPageRankAnswer(std::string_view answer) {
  return ToolbarRank(answer).value_or("0");
}

std::string ReadPageRankAnswer(std::string_view answer, const std::string& url,
                               const RankStore* ranks) {
  if (std::optional<std::string> rank = ToolbarRank(answer)) return *rank;
  // The toolbar service is the first source; the imported ranks answer only in its silence.
  if (ranks != nullptr) return OpenRankText(*ranks, url);
  return "0";
}

std::string GetPageRank(const std::string& url, const std::string& host,
                        const FetchSettings& settings, const RankStore* ranks) {
  try {
    return ReadPageRankAnswer(GetUrlText(PageRankQueryAddress(url, host), settings), url, ranks);
  } catch (...) {
    // Out of memory or the like: the cell reads as an unusable answer would.
  }
  return "0";
}

}  // namespace corvenna
