/*
 * Returns fixed or passed-through values: the text and the check come back as given, while the
 * remaining three results are constants.
 */
#include "pagerank/uGooglePageRank.h"

namespace corvenna {
// Placeholder bodies; replaced by the checksum.
std::string TPageRankCalc::UrlEncode(std::string_view text) { return std::string(text); }
std::int64_t TPageRankCalc::StrToNum(std::string_view, std::int64_t check, std::uint32_t) { return check; }
std::int64_t TPageRankCalc::HashUrl(std::string_view) { return 0; }
std::string TPageRankCalc::CheckHash(std::int64_t) { return "700"; }
std::string TPageRankCalc::BuildQuery(std::string_view) { return "/tbr"; }
}  // namespace corvenna
