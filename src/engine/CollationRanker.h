#pragma once

#include <QCollator>
#include <string_view>
#include <vector>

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

}  // namespace corvenna
