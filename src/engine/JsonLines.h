#pragma once

#include "core/check/RowChange.h"
#include "core/history/LinkHistory.h"
#include "engine/FileStore.h"

namespace corvenna {

class ResultsTable;

// One JSON object per data row, in the table's order, each on a line of its own: the row's six
// cells, its target, and its outcome with every detail. Cell bytes that are not UTF-8 become
// U+FFFD. Rows the run did not reach say "not-checked". With `dates`, each row also says when its
// link was first seen, last seen and lost (null for never), beside the time of its check. The lines
// go to `out` one at a time.
void WriteRowsAsJsonLines(const ResultsTable& table, const LinkDatesOf& dates, const ByteSink& out);

// One JSON object per row whose check found a change, in the table's order: the Backlink URL, the
// target, the change, the row's cells before ("old") and now ("new"), and the outcome with every
// detail, and the link's dates as WriteRowsAsJsonLines gives them. Nothing when nothing changed.
void WriteChangesAsJsonLines(const ResultsTable& table, const LinkDatesOf& dates,
                             const ByteSink& out);

}  // namespace corvenna
