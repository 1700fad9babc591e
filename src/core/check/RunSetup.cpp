/*
 * Turns a list of addresses into table rows, turns those rows into the jobs a run works through,
 * and opens the ranks the run uses. PopulateRows writes the target into link markup in column 3,
 * and JobOfRow takes it back out of there, so a change to that markup affects both. Data rows
 * start at row 1 throughout.
 */
#include "core/check/RunSetup.h"

#include <algorithm>
#include <exception>
#include <string_view>

#include "core/formats/CellText.h"
#include "core/pagerank/RankStoreLocation.h"
#include "core/text/TextHelpers.h"
#include "core/text/TextLines.h"

namespace corvenna {

void PopulateRows(ResultsTable& table, const std::string& yourUrl, const std::string& list) {
  std::string target = yourUrl;
  EnsureScheme(target);
  const std::string link = "<a href=\"" + target + "\">-</a>";
  LineCursor lines(list, LineCursor::AtNul::KeepGoing);
  std::string url;
  for (std::string_view line; lines.Next(line);) {
    // A NUL byte is no part of an address, and a file written with one would end there for
    // other programs.
    url = line;
    std::erase(url, '\0');
    // Trimming serves only this blank test: the line goes into its cell with its outer spaces.
    if (TrimView(url).empty()) continue;
    int n = 0;
    // Column 0 is left out of the test, so a placeholder that holds only a number still counts.
    // Once the first line fills column 1 the test fails, and the second line is appended as row 2.
    if (table.RowCount() == 2 && table.StoredCell(1, 1).empty() &&
        table.StoredCell(2, 1).empty() && table.StoredCell(3, 1).empty()) {
      n = 1;  // the empty placeholder row takes the first line
    } else {
      table.AppendRow();
      n = table.RowCount() - 1;
    }
    const std::string number = std::to_string(n);
    const std::string_view cells[] = {number, url, {}, link, {}};
    table.SetCells(n, cells);
  }
}

RowCells CellsOfRow(const ResultsTable& table, int row) {
  RowCells cells;
  if (row < 0 || row >= table.RowCount()) return cells;
  for (int c = 0; c < std::min(table.ColCount(), static_cast<int>(cells.cells.size())); ++c)
    cells.cells[static_cast<std::size_t>(c)] = CellSaveText(table, c, row, true);
  return cells;
}

RowCells CheckedCellsOfRow(const ResultsTable& table, int row, const RowOutcome& outcome) {
  RowCells cells = CellsOfRow(table, row);
  // For a page that was not read, indexable keeps the value CellsOfRow left, so no finding is
  // claimed.
  if (PageWasRead(outcome.kind)) cells.indexable = outcome.indexable;
  return cells;
}

RowJob JobOfRow(const ResultsTable& table, int row, bool comparing) {
  RowJob job{row, table.GetCell(ResultsTable::kUrlColumn, row),
             ExtractHref(table.StoredCell(ResultsTable::kLinkColumn, row)), std::nullopt};
  if (comparing) job.previous = CellsOfRow(table, row);
  return job;
}

std::vector<RowJob> JobsOfRows(const ResultsTable& table, bool comparing) {
  std::vector<RowJob> jobs;
  // A table without rows gives -1, which as a size_t would ask for an enormous reservation; max
  // makes it 0.
  jobs.reserve(static_cast<std::size_t>(std::max(table.RowCount() - 1, 0)));
  for (int r = 1; r < table.RowCount(); ++r) jobs.push_back(JobOfRow(table, r, comparing));
  return jobs;
}

std::shared_ptr<const RankStore> OpenRanksForRun(std::string& problem) {
  // Cleared first, so that a null result with an empty problem can only mean that nothing was
  // thrown.
  problem.clear();
  try {
    return OpenInstalledRankStore();
  } catch (const std::exception& error) {
    problem = error.what();
    return nullptr;
  }
}

}  // namespace corvenna
