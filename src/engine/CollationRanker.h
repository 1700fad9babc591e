#pragma once

#include <QCollator>
#include <QLocale>
#include <string_view>
#include <vector>

#include "core/table/ResultsTable.h"

namespace corvenna {

// One collation weight per printable ASCII byte (0 for every other byte) under a case-insensitive
// collator, or empty where the collator cannot be trusted to order ASCII texts by such weights.
std::vector<unsigned char> PrintableAsciiWeights(const QCollator& collator);

// One rank per text under the collator: a lower rank sorts first, texts the collator finds equal
// share a rank. weights is PrintableAsciiWeights(collator); with it, most texts are ranked by
// their weights and the collator is asked only where those cannot tell.
std::vector<int> CollationRanks(const QCollator& collator,
                                const std::vector<unsigned char>& weights,
                                const std::vector<std::string_view>& texts);

// The case-insensitive collator the URL column is sorted by: the user's locale unless another is
// given.
QCollator UrlCollator(const QLocale& locale = QLocale());
// The table's ranker under the collator; weights as above.
CollationRanker RankerOf(const QCollator& collator, std::vector<unsigned char> weights);

}  // namespace corvenna
