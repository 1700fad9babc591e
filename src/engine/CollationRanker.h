#pragma once

#include <QCollator>
#include <QLocale>
#include <string_view>
#include <vector>

#include "core/table/ResultsTable.h"

namespace corvenna {

// One rank per text under the collator: a lower rank sorts first, texts the collator finds equal
// share a rank.
std::vector<int> CollationRanks(const QCollator& collator,
                                const std::vector<std::string_view>& texts);

// The case-insensitive collator the URL column is sorted by: the user's locale unless another is
// given.
QCollator UrlCollator(const QLocale& locale = QLocale());
// The table's ranker under the collator.
CollationRanker RankerOf(const QCollator& collator);

}  // namespace corvenna
