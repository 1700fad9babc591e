/*
 * Scores a position on a logarithmic scale, and a page by looking up the position of its domain.
 */
#include "core/pagerank/OpenRankScore.h"

#include <algorithm>
#include <cmath>

#include "core/pagerank/RankStore.h"
#include "core/pagerank/RegistrableDomain.h"

namespace corvenna {

int OpenRankScore(std::uint64_t position) {
  if (position == 0) return 0;
  // Each tenfold step costs 1.25 points: 1000 gives 6.25 and so 6, and 100000000 reaches 0.
  const double score = 10.0 - 1.25 * std::log10(static_cast<double>(position));
  // Halves round away from zero: position 100 gives 7.5 and so 8.
  return static_cast<int>(std::clamp<long>(std::lround(score), 0, 10));
}

std::string OpenRankText(const RankStore& store, std::string_view url) {
  const std::string domain = RankDomainOfUrl(url);
  if (domain.empty()) return "0";
  const std::optional<std::uint32_t> position = store.Position(domain);
  return std::to_string(position ? OpenRankScore(*position) : 0);
}

}  // namespace corvenna
