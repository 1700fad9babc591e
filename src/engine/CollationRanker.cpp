#include "engine/CollationRanker.h"

#include <QCollatorSortKey>
#include <algorithm>
#include <numeric>

#include "engine/ByteText.h"

namespace corvenna {
namespace {

// QCollator::compare puts an empty text before every other one, even one of ignorable characters
// alone, which its sort keys leave equal to it.
int CompareEmptiness(std::string_view a, std::string_view b) {
  return static_cast<int>(b.empty()) - static_cast<int>(a.empty());
}

}  // namespace

std::vector<int> CollationRanks(const QCollator& collator,
                                const std::vector<std::string_view>& texts) {
  // One sort key per text: a key compares as fast as bytes, where the collator's compare would
  // work out both texts' weights again at every comparison of the sort.
  std::vector<QCollatorSortKey> keys;
  keys.reserve(texts.size());
  for (const std::string_view text : texts) keys.push_back(collator.sortKey(FromBytes(text)));
  auto compare = [&](int a, int b) {
    const auto ia = static_cast<std::size_t>(a);
    const auto ib = static_cast<std::size_t>(b);
    if (texts[ia].empty() || texts[ib].empty()) return CompareEmptiness(texts[ia], texts[ib]);
    return keys[ia].compare(keys[ib]);
  };
  std::vector<int> order(texts.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return compare(a, b) < 0; });
  std::vector<int> ranks(texts.size());
  int rank = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i > 0 && compare(order[i - 1], order[i]) != 0) ++rank;
    ranks[static_cast<std::size_t>(order[i])] = rank;
  }
  return ranks;
}

QCollator UrlCollator(const QLocale& locale) {
  QCollator collator(locale);
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  return collator;
}

CollationRanker RankerOf(const QCollator& collator) {
  return [collator](const std::vector<std::string_view>& texts) {
    return CollationRanks(collator, texts);
  };
}

}  // namespace corvenna
