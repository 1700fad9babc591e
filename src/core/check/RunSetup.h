#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/check/RowCheck.h"
#include "core/table/ResultsTable.h"

namespace corvenna {

class RankStore;

// What a run needs before its first row, the same for the window and the batch command.

// Said when a run would have no row to check.
inline constexpr const char* kNoRowsMessage = "There are no rows to check backlinks for.";

// The column a finished run sorts by, highest first: the PageRank.
inline constexpr int kFinishedRunSortColumn = 2;

// Writes one row per non-blank line of the list (CR LF, a lone CR and a lone LF each end a line):
// column 0 its number, column 1 the line as typed, column 3 the link markup `<a href="TARGET">-</a>`
// with Your URL given a scheme. The empty placeholder row takes the first line.
void PopulateRows(ResultsTable& table, const std::string& yourUrl, const std::string& list);

// The cells of a table row as Save Project writes them.
RowCells CellsOfRow(const ResultsTable& table, int row);
// The cells a row's check wrote, with what the check found of the page's indexability.
RowCells CheckedCellsOfRow(const ResultsTable& table, int row, const RowOutcome& outcome);

// The job of data row `row`: its Backlink URL and the target in its link markup; with `comparing`,
// the cells it holds, for the comparison with the check to come.
RowJob JobOfRow(const ResultsTable& table, int row, bool comparing);
// Every data row's job, in row order.
std::vector<RowJob> JobsOfRows(const ResultsTable& table, bool comparing);

// The installed ranks, opened afresh for a run so that ranks imported since the last one count at
// once; null when none are installed, or (with `problem` saying why) when they cannot be used.
std::shared_ptr<const RankStore> OpenRanksForRun(std::string& problem);

}  // namespace corvenna
