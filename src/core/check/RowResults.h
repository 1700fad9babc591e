#pragma once

#include <map>

#include "core/check/RowCheck.h"
#include "core/table/ResultsTable.h"

namespace corvenna {

// What a run's ended rows leave in the table, the same for the window and the batch command.

// Writes a checked row's cells (columns 0 and 2 to 5) and its outcome; a row that could not be
// checked keeps its cells and is marked so. A result that carries the row's previous cells also
// keeps the row's change since then. A row outside the table is ignored.
void WriteRowResult(ResultsTable& table, const RowResult& result);

// A linked row whose page search engines leave out.
bool LinkedButNotIndexable(const RowOutcome* outcome);

// How many rows have each outcome; with `linkedNotIndexable`, in the same pass, how many linked
// rows are on pages search engines leave out.
std::map<Outcome, int> OutcomeCounts(const ResultsTable& table, int* linkedNotIndexable = nullptr);
// How many rows have each change.
std::map<Change, int> ChangeCounts(const ResultsTable& table);

}  // namespace corvenna
