// The window's runs in the link history, as corvenna-check keeps it: the same session, store and
// comparison, with the store's work on a thread of its own.
#include "core/check/ExportRows.h"
#include "core/check/RunSetup.h"
#include "core/history/LinkHistory.h"
#include "engine/ResultsModel.h"
#include "engine/RunController.h"

namespace corvenna {
namespace {

constexpr const char* kTypedListSource = "the list typed in the window";

bool SameLink(const RowCells& a, const RowCells& b) {
  const LinkRecord first = NewLinkRecord(a);
  const LinkRecord second = NewLinkRecord(b);
  return first.target == second.target && first.backlinkUrl == second.backlinkUrl;
}

}  // namespace

void RunController::BeginHistoryThenTick() {
  historyPrevious_.clear();
  historyInRun_ = keepsHistory_;
  if (!historyInRun_) {
    timer_.start();
    Tick();
    return;
  }
  if (!history_) {
    history_ = std::make_unique<WindowRunHistory>();
    connect(history_.get(), &WindowRunHistory::warning, this, &RunController::historyWarning);
    connect(history_.get(), &WindowRunHistory::recorded, this, &RunController::historyRecorded);
  }
  std::string source = historySource_.empty() ? kTypedListSource : historySource_;
  if (!comparing_) {
    // Rows made from a list have no past to look up: they start at once, and their checks are
    // written after the run's beginning all the same, as the history's work is done in order.
    history_->Begin(std::move(source), {}, {});
    timer_.start();
    Tick();
    return;
  }
  std::vector<std::pair<int, RowCells>> held;
  for (RowJob& job : JobsOfRows(model_.Table(), true)) {
    ApplyClaims(job, claims_);
    if (job.previous) held.emplace_back(job.row, std::move(*job.previous));
  }
  awaitingHistory_ = true;
  history_->Begin(std::move(source), std::move(held), [this](WindowRunHistory::Previous previous) {
    awaitingHistory_ = false;
    historyPrevious_ = std::move(previous);
    timer_.start();
    Tick();
  });
}

void RunController::CompareWithHistory(RowJob& job) const {
  if (!job.previous) return;
  const auto known = historyPrevious_.find(job.row);
  // Rows cleared since the run began may have put another link at this row.
  if (known != historyPrevious_.end() && SameLink(known->second, *job.previous))
    job.previous = known->second;
}

void RunController::RecordInHistory(const RowResult& result) {
  if (!historyInRun_ || !result.checked) return;
  history_->Record(CheckedCellsOfRow(model_.Table(), result.row, result.outcome),
                   result.outcome.kind,
                   result.outcome.checkedAt);
}

void RunController::FinishHistory() {
  if (!historyInRun_) return;
  historyInRun_ = false;
  const ResultsTable& table = model_.Table();
  std::vector<std::pair<RowCells, Outcome>> rows;
  for (int r = 1; r < table.RowCount(); ++r) {
    const RowOutcome* outcome = model_.RowOutcomeOf(r);
    rows.emplace_back(CellsOfRow(table, r), outcome ? outcome->kind : Outcome::NotChecked);
  }
  history_->Finish(std::move(rows));
}

}  // namespace corvenna
