#include "pagerank/PageRank.h"

namespace corvenna {
const char* const PageRankHost = CORVENNA_PAGERANK_HOST;
// Placeholder body; replaced by the lookup.
std::string GetPageRank(const std::string&, const std::string&, const FetchSettings&) { return "0"; }
}  // namespace corvenna
