#pragma once

#include <string>

namespace corvenna {

class ResultsModel;

// One JSON object per data row, in the table's order, each on a line of its own: the row's six
// cells, its target, and its outcome with every detail. Cell bytes that are not UTF-8 become
// U+FFFD. Rows the run did not reach say "not-checked".
std::string RowsAsJsonLines(const ResultsModel& model);

// One JSON object per row whose check found a change, in the table's order: the Backlink URL, the
// target, the change, the row's cells before ("old") and now ("new"), and the outcome with every
// detail. Nothing when nothing changed.
std::string ChangesAsJsonLines(const ResultsModel& model);

}  // namespace corvenna
