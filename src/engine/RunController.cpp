#include "engine/RunController.h"

#include <algorithm>
#include <string_view>

#include "core/check/RunSetup.h"
#include "core/text/TextHelpers.h"
#include "engine/ResultsModel.h"
#include "engine/UserPrompts.h"

namespace corvenna {

namespace {

constexpr const char* kClearAllRows = "Clear all rows?";
constexpr const char* kRanksUnusable =
    "The imported PageRank data cannot be used, so this run asks the toolbar service alone: ";

}  // namespace

RunController::RunController(ResultsModel& model, UserPrompts& prompts, QObject* parent)
    : QObject(parent), model_(model), prompts_(prompts) {
  timer_.setInterval(100);
  connect(&timer_, &QTimer::timeout, this, &RunController::Tick);
  SetWorkerCount(workerCount_);
}

RunController::~RunController() {
  AbortDownloads();
  timer_.stop();
  // The rows still on their way are dropped with this object: the table goes away too.
  EndEngine();
}

void RunController::SetWorkerCount(int count) {
  if (IsBusy(false)) return;
  workerCount_ = std::max(count, 1);
  slots_ = std::vector<Slot>(static_cast<std::size_t>(workerCount_));
}

void RunController::StartEngine() {
  BatchSettings batch;
  batch.check = settings_;
  std::string problem;
  batch.check.rankStore = OpenRanksForRun(problem);
  if (!problem.empty()) prompts_.Error(QString::fromUtf8(kRanksUnusable) + QString::fromUtf8(problem.c_str()));
  batch.jobs = workerCount_;
  batch.perHost = PerHost();
  batch.render = render_;
  checker_ = std::make_unique<BatchChecker>(std::move(batch));
  engineThread_ = std::thread([this] { checker_->Run([this](RowResult r) { Hand(std::move(r)); }); });
}

void RunController::EndEngine() {
  if (!checker_) return;
  checker_->Close();
  if (engineThread_.joinable()) engineThread_.join();
  checker_.reset();
}

void RunController::AbortDownloads() {
  if (checker_) checker_->Abort();
}

bool RunController::IsBusy(bool showMessage) {
  const bool busy = timer_.isActive() || awaitingHistory_ || started_ != written_;
  if (busy && showMessage) prompts_.Information(QString::fromUtf8(kBusyMessage));
  return busy;
}

void RunController::Start(const std::string& yourUrl, const std::string& backlinkList) {
  if (IsBusy(true)) return;
  // Rows checked again are compared with what they held; rows made from the list have no past.
  comparing_ = true;
  if (!Trim(yourUrl).empty() && !Trim(backlinkList).empty()) {
    comparing_ = false;
    if (model_.Table().HasRows()) {
      if (!prompts_.ConfirmYesNo(QString::fromUtf8(kClearAllRows))) return;
      model_.ResetToPlaceholder();
    }
    claims_.clear();
    historySource_.clear();
    Populate(yourUrl, backlinkList);
  } else if (!model_.Table().HasRows()) {
    prompts_.Information(QString::fromUtf8(kNoRowsMessage));
    return;
  }

  started_ = 0;
  written_ = 0;
  stopping_ = false;
  lastShownRow_ = 0;
  for (Slot& slot : slots_) slot = Slot{};
  // The outcomes shown are those of the run about to start.
  model_.ClearRowOutcomes();
  StartEngine();
  // The bar and the buttons are set before the first tick, which may already end the run.
  progressMax_ = model_.TableRowCount() - 1;
  emit progressChanged(progressMax_, 0);
  emit runningChanged(true);
  BeginHistoryThenTick();
}

void RunController::Populate(const std::string& yourUrl, const std::string& backlinkList) {
  model_.EditTable([&](ResultsTable& table) { PopulateRows(table, yourUrl, backlinkList); });
}

void RunController::StartRow(std::size_t slot, int row) {
  slots_[slot].lastRow = row;
  slots_[slot].checking = true;
  ++started_;
  RowJob job = JobOfRow(model_.Table(), row, comparing_);
  if (comparing_) ApplyClaims(job, claims_);
  CompareWithHistory(job);
  checker_->Submit(std::move(job));
}

void RunController::Hand(RowResult result) {
  bool first = false;
  {
    const std::lock_guard lock(endedMutex_);
    first = ended_.empty();
    ended_.push_back(std::move(result));
  }
  // Rows already waiting have their call posted.
  if (first) QMetaObject::invokeMethod(this, &RunController::TakeEnded, Qt::QueuedConnection);
}

void RunController::TakeEnded() {
  std::vector<RowResult> ended;
  {
    const std::lock_guard lock(endedMutex_);
    ended.swap(ended_);
  }
  for (const RowResult& result : ended) RowChecked(result);
}

void RunController::Tick() {
  // Late ticks after a run.
  if (!timer_.isActive()) return;
  emit progressChanged(progressMax_, written_);

  if (!stopping_) {
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      Slot& slot = slots_[i];
      if (slot.checking) continue;  // its row is still with the engine
      const int next = slot.lastRow == 0 ? static_cast<int>(i) + 1 : slot.lastRow + workerCount_;
      // A slot with nothing left in its stripe stays idle until the run ends.
      if (model_.TableRowCount() > next) StartRow(i, next);
    }
  }
  // Every started row written and nothing left to start (all done, the rest cleared away during
  // the run, or Stop).
  if (started_ == written_) FinishRun();
}

void RunController::Stop() {
  if (!timer_.isActive() && !awaitingHistory_) return;
  // Rows already running are completed and shown as they finish; the last one ends the run.
  stopping_ = true;
  Tick();
}

void RunController::WriteRow(const RowResult& result) {
  const int row = result.row;
  model_.WriteRowResult(result);
  // Rows finish out of order; the view only ever moves forward.
  if (lastShownRow_ < row) {
    emit scrollRowIntoView(row);
    lastShownRow_ = row;
  }
}

void RunController::RowChecked(const RowResult& result) {
  for (Slot& slot : slots_)
    if (slot.checking && slot.lastRow == result.row) slot.checking = false;
  ++written_;
  if (result.checked) {
    WriteRow(result);
    RecordInHistory(result);
    emit rowWritten(result.row);
  } else {
    // Cut short by Stop or the like: the cells stay as they were, and the row says so.
    model_.WriteRowResult(result);
  }
  Tick();
}

void RunController::FinishRun() {
  timer_.stop();
  EndEngine();
  stopping_ = false;
  emit progressChanged(progressMax_, 0);
  emit runningChanged(false);
  emit playChime();
  emit showRowAtTop(1);
  model_.SortTable(kFinishedRunSortColumn, SortDirection::Descending);
  FinishHistory();
  emit runFinished();
}

}  // namespace corvenna
