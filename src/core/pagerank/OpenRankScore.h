#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvenna {

class RankStore;

// The 0-10 score of a domain from its harmonic-centrality position in the web graph (1 is the
// best linked): round(10 - 1.25 x log10(position)), kept within 0 and 10. Position 0 means
// "unranked" and scores 0.
int OpenRankScore(std::uint64_t position);

// The PageRank cell's text for a page from the store: the score of the page's registrable
// domain, or "0" when the page has no such domain or the store does not hold it.
std::string OpenRankText(const RankStore& store, std::string_view url);

}  // namespace corvenna
