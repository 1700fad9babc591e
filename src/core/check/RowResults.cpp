/*
 * Moves finished results into the table and counts what the table then holds. WriteRowResult
 * stores each row's cells, change and outcome, and the two counting functions later read those
 * stored outcomes and changes back, passing over the header row.
 */
#include "core/check/RowResults.h"

#include <optional>
#include <utility>

#include "core/check/RunSetup.h"

namespace corvenna {

void WriteRowResult(ResultsTable& table, const RowResult& result) {
  const int row = result.row;
  if (row < 0 || row >= table.RowCount()) return;
  if (!result.checked) {
    // The copy keeps the outcome's other details, such as its error text, while the kind is forced
    // to NotChecked. The row's cells and any change it already carries stay untouched.
    RowOutcome unchecked = result.outcome;
    unchecked.kind = Outcome::NotChecked;
    table.SetOutcome(row, std::move(unchecked));
    return;
  }
  table.SetCell(0, row, ".");
  table.SetCell(2, row, result.pageRank);
  table.SetCell(3, row, result.linkCell);
  table.SetCell(4, row, result.backlink);
  table.SetCell(5, row, result.doFollow);
  if (result.previous) {
    // The new cells are read back from the table, so this must come after the SetCell calls;
    // earlier, the comparison would see the old texts.
    const Change change = ChangeOfRow(
        *result.previous, CheckedCellsOfRow(table, row, result.outcome), result.outcome.kind);
    // Unchanged is stored as no change at all, which also clears one left by an earlier run.
    table.SetChange(row, change == Change::Unchanged
                             ? std::nullopt
                             : std::optional(RowChange{change, *result.previous}));
  }
  table.SetOutcome(row, result.outcome);
}

bool LinkedButNotIndexable(const RowOutcome* outcome) {
  return outcome != nullptr && outcome->kind == Outcome::Linked && !outcome->indexable;
}

std::map<Outcome, int> OutcomeCounts(const ResultsTable& table, int* linkedNotIndexable) {
  std::map<Outcome, int> counts;
  // Zeroed first, so the caller's number is this pass's total and not added to an old one.
  if (linkedNotIndexable != nullptr) *linkedNotIndexable = 0;
  for (int row = table.HasHeaderRow() ? 1 : 0; row < table.RowCount(); ++row) {
    const RowOutcome* outcome = table.OutcomeOf(row);
    if (outcome == nullptr) continue;
    ++counts[outcome->kind];
    if (linkedNotIndexable != nullptr && LinkedButNotIndexable(outcome)) ++*linkedNotIndexable;
  }
  return counts;
}

std::map<Change, int> ChangeCounts(const ResultsTable& table) {
  std::map<Change, int> counts;
  for (int row = table.HasHeaderRow() ? 1 : 0; row < table.RowCount(); ++row)
    if (const RowChange* change = table.ChangeOf(row)) ++counts[change->kind];
  return counts;
}

}  // namespace corvenna
