#include "engine/RunController.h"

#include <algorithm>
#include <string_view>

#include "core/pagerank/RankStoreLocation.h"
#include "core/text/TextHelpers.h"
#include "core/text/TextLines.h"
#include "engine/ResultsModel.h"
#include "engine/UserPrompts.h"
#include "engine/WorkerThread.h"

namespace corvenna {

namespace {

constexpr const char* kClearAllRows = "Clear all rows?";
constexpr const char* kNoRows = "There are no rows to check backlinks for.";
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
  // The workers' rows still on their way are dropped with this object: the table goes away too.
  for (Slot& slot : slots_) slot.worker.reset();
}

void RunController::SetWorkerCount(int count) {
  if (IsBusy(false)) return;
  workerCount_ = std::max(count, 1);
  slots_ = std::vector<Slot>(static_cast<std::size_t>(workerCount_));
}

CheckSettings RunController::WorkerSettings() const {
  CheckSettings settings = settings_;
  settings.page.cancel = &cancel_;
  settings.pageRank.cancel = &cancel_;
  settings.rankStore = runRanks_;
  return settings;
}

std::shared_ptr<const RankStore> RunController::OpenRanks() {
  try {
    return OpenInstalledRankStore();
  } catch (const std::exception& error) {
    prompts_.Error(QString::fromUtf8(kRanksUnusable) + QString::fromUtf8(error.what()));
    return nullptr;
  }
}

void RunController::AbortDownloads() {
  cancel_ = true;
}

bool RunController::IsBusy(bool showMessage) {
  const bool busy = timer_.isActive() || started_ != written_;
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
    Populate(yourUrl, backlinkList);
  } else if (!model_.Table().HasRows()) {
    prompts_.Information(QString::fromUtf8(kNoRows));
    return;
  }

  // Opened afresh for each run: ranks imported between two runs count at once.
  runRanks_ = OpenRanks();
  started_ = 0;
  written_ = 0;
  cancel_ = false;
  stopping_ = false;
  lastShownRow_ = 0;
  for (Slot& slot : slots_) slot.lastRow = 0;
  // The outcomes shown are those of the run about to start.
  model_.ClearRowOutcomes();
  // The bar and the buttons are set before the first tick, which may already end the run.
  progressMax_ = model_.TableRowCount() - 1;
  emit progressChanged(progressMax_, 0);
  emit runningChanged(true);
  timer_.start();
  Tick();
}

void RunController::Populate(const std::string& yourUrl, const std::string& backlinkList) {
  std::string target = yourUrl;
  EnsureScheme(target);
  const std::string link = "<a href=\"" + target + "\">-</a>";
  // CR LF, a lone CR and a lone LF each end a line of the list.
  LineCursor lines(backlinkList, LineCursor::AtNul::KeepGoing);
  std::string url;
  for (std::string_view line; lines.Next(line);) {
    // A NUL byte is no part of an address, and a file written with one would end there for
    // other programs.
    url = line;
    std::erase(url, '\0');
    if (TrimView(url).empty()) continue;
    int n = 0;
    if (model_.TableRowCount() == 2 && model_.GetCell(1, 1).empty() &&
        model_.GetCell(2, 1).empty() && model_.GetCell(3, 1).empty()) {
      n = 1;  // the empty placeholder row takes the first line
    } else {
      model_.AppendRow();
      n = model_.TableRowCount() - 1;
    }
    model_.SetCell(0, n, std::to_string(n));
    model_.SetCell(1, n, url);
    model_.SetCell(2, n, {});
    model_.SetCell(3, n, link);
    model_.SetCell(4, n, {});
  }
}

void RunController::StartWorker(std::size_t slot, int row) {
  RowJob job{row, model_.GetCell(1, row), ExtractHref(model_.GetCell(3, row)), std::nullopt};
  if (comparing_) job.previous = CellsOfRow(model_.Table(), row);
  auto worker = std::make_unique<TWorkerThread>(std::move(job), WorkerSettings());
  // The row arrives on this thread's event loop, by value.
  connect(
      worker.get(), &TWorkerThread::rowChecked, this,
      [this, slot](const RowResult& result) { RowChecked(slot, result); }, Qt::QueuedConnection);
  slots_[slot].lastRow = row;
  ++started_;
  worker->start();
  slots_[slot].worker = std::move(worker);
}

void RunController::Tick() {
  // Late ticks after a run.
  if (!timer_.isActive()) return;
  emit progressChanged(progressMax_, written_);

  if (!stopping_) {
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      Slot& slot = slots_[i];
      if (slot.worker) continue;  // still checking its row
      const int next = slot.lastRow == 0 ? static_cast<int>(i) + 1 : slot.lastRow + workerCount_;
      // A slot with nothing left in its stripe stays idle until the run ends.
      if (model_.TableRowCount() > next) StartWorker(i, next);
    }
  }
  // Every started row written and nothing left to start (all done, the rest cleared away during
  // the run, or Stop).
  if (started_ == written_) FinishRun();
}

void RunController::Stop() {
  if (!timer_.isActive()) return;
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

void RunController::RowChecked(std::size_t slot, const RowResult& result) {
  // The worker has handed its row over and is leaving its thread.
  slots_[slot].worker.reset();
  ++written_;
  if (result.checked) {
    WriteRow(result);
    emit rowWritten(result.row);
  } else {
    // Cut short by Stop or the like: the cells stay as they were, and the row says so.
    model_.WriteRowResult(result);
  }
  Tick();
}

void RunController::FinishRun() {
  timer_.stop();
  runRanks_.reset();
  stopping_ = false;
  emit progressChanged(progressMax_, 0);
  emit runningChanged(false);
  emit playChime();
  emit showRowAtTop(1);
  model_.SortTable(2, SortDirection::Descending);
  emit runFinished();
}

}  // namespace corvenna
