/*
 * Hands the jobs to the checker and passes each ended row through journal, table, history and
 * progress in turn. RecordInto has to come before Run, or the rows that end before it miss the
 * history.
 */
#include "cli/CheckRun.h"

#include "cli/ProgressReporter.h"
#include "cli/RunJournal.h"
#include "core/check/RowResults.h"
#include "core/check/RunSetup.h"

namespace corvenna {

CheckRun::CheckRun(ResultsTable& table, BatchSettings settings, ProgressReporter& progress,
                   RunJournal* journal)
    : table_(table), checker_(std::move(settings)), progress_(progress), journal_(journal) {}

void CheckRun::RecordInto(HistorySession* history) {
  history_ = history == nullptr ? nullptr : std::make_unique<HistoryRecorder>(*history);
}

void CheckRun::Run(std::vector<RowJob> jobs) {
  checker_.Run(std::move(jobs), [this](RowResult result) { RowEnded(result); });
  if (history_) history_->Finish();
}

void CheckRun::RowEnded(const RowResult& result) {
  if (journal_ != nullptr) journal_->Append(result);
  WriteRowResult(table_, result);
  // Reads the cells back out of the table, so it has to follow WriteRowResult; an unchecked row is
  // recorded as NotChecked.
  if (history_ != nullptr)
    history_->Record(CheckedCellsOfRow(table_, result.row, result.outcome),
                     result.checked ? result.outcome.kind : Outcome::NotChecked,
                     result.outcome.checkedAt);
  if (!result.checked) return;
  ++written_;
  progress_.RowWritten(result.row);
}

}  // namespace corvenna
