#include "app/RunController.h"

#include <QDeadlineTimer>
#include <algorithm>
#include <string_view>

#include "app/ResultsModel.h"
#include "app/UserPrompts.h"
#include "check/TextHelpers.h"

namespace corvenna {

std::atomic<int> FinishedCount{0};

namespace {

constexpr const char* kClearAllRows = "Clear all rows?";
constexpr const char* kNoRows = "There are no rows to check backlinks for.";

// The memo's lines: CR LF, a lone CR and a lone LF each end a line.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

}  // namespace

RunController::RunController(ResultsModel& model, UserPrompts& prompts, QObject* parent)
    : QObject(parent), model_(model), prompts_(prompts) {
  timer_.setInterval(100);
  connect(&timer_, &QTimer::timeout, this, &RunController::tmrControllerTimer);
  // Workers post from their own threads; the queued call brings their rows to the UI thread.
  mailbox_.SetWakeUp([this] {
    QMetaObject::invokeMethod(this, &RunController::DrainMailbox, Qt::QueuedConnection);
  });
}

RunController::~RunController() {
  AbortDownloads();
  timer_.stop();
  for (auto& slot : Workers) {
    if (!slot) continue;
    // The table goes away with us: release the workers without writing their rows.
    while (!slot->wait(QDeadlineTimer(5))) {
      while (TWorkerThread* worker = mailbox_.Take()) worker->ReleaseAfterWrite();
    }
    slot.reset();
  }
}

CheckSettings RunController::WorkerSettings() const {
  CheckSettings settings = settings_;
  settings.page.cancel = &cancel_;
  settings.pageRank.cancel = &cancel_;
  return settings;
}

void RunController::AbortDownloads() {
  cancel_ = true;
}

bool RunController::AnyWorkerRunning() const {
  return std::any_of(Workers.begin(), Workers.end(),
                     [](const auto& worker) { return worker && worker->Done.load() == 0; });
}

bool RunController::IsBusy(bool showMessage) {
  const bool busy = timer_.isActive() || AnyWorkerRunning();
  if (busy && showMessage) prompts_.Information(QString::fromUtf8(kBusyMessage));
  return busy;
}

void RunController::bStartClick(const std::string& yourUrl, const std::string& backlinkList) {
  if (IsBusy(true)) return;
  if (!Trim(yourUrl).empty() && !Trim(backlinkList).empty()) {
    if (model_.Table().HasRows()) {
      if (!prompts_.ConfirmYesNo(QString::fromUtf8(kClearAllRows))) return;
      model_.ResetToPlaceholder();
    }
    bPopulateClick(yourUrl, backlinkList);
  } else if (!model_.Table().HasRows()) {
    prompts_.Information(QString::fromUtf8(kNoRows));
    return;
  }

  FinishedCount = 0;
  cancel_ = false;
  stopping_ = false;
  LastShownRow = 0;
  // The bar and the buttons are set before the first tick, which may already end the run.
  progressMax_ = model_.RowCount() - 1;
  emit progressChanged(progressMax_, 0);
  emit runningChanged(true);
  timer_.start();
  tmrControllerTimer();
}

void RunController::bPopulateClick(const std::string& yourUrl, const std::string& backlinkList) {
  std::string target = yourUrl;
  EnsureScheme(target);
  const std::string link = "<a href=\"" + target + "\">-</a>";
  for (const std::string_view line : SplitLines(backlinkList)) {
    if (TrimView(line).empty()) continue;
    int n = 0;
    if (model_.RowCount() == 2 && model_.GetCell(1, 1).empty() && model_.GetCell(2, 1).empty() &&
        model_.GetCell(3, 1).empty()) {
      n = 1;  // the empty placeholder row takes the first line
    } else {
      model_.AppendRow();
      n = model_.RowCount() - 1;
    }
    model_.SetCell(0, n, std::to_string(n));
    model_.SetCell(1, n, std::string(line));
    model_.SetCell(2, n, {});
    model_.SetCell(3, n, link);
    model_.SetCell(4, n, {});
  }
}

void RunController::StartWorker(int slot, int row) {
  auto worker = std::make_unique<TWorkerThread>(WorkerSettings());
  worker->Row = row;
  worker->BacklinkUrl = model_.GetCell(1, row);
  worker->TargetUrl = ExtractHref(model_.GetCell(3, row));
  worker->SetMailbox(&mailbox_);
  // A finished worker frees its slot at once instead of on the next tick, so a run is bound by
  // the network rather than by the timer.
  connect(worker.get(), &QThread::finished, this, &RunController::tmrControllerTimer,
          Qt::QueuedConnection);
  worker->start();
  Workers[static_cast<std::size_t>(slot)] = std::move(worker);
}

void RunController::tmrControllerTimer() {
  // Late wake-ups from workers of an ended run, and re-entry from the finishing waits.
  if (!timer_.isActive() || finishing_) return;
  emit progressChanged(progressMax_, FinishedCount.load());

  if (!stopping_) {
    const int slotCount = std::clamp(WorkerCount, 0, kSlotCount);
    for (int i = 0; i < slotCount; ++i) {
      auto& slot = Workers[static_cast<std::size_t>(i)];
      if (slot && slot->Done.load() != 0) {
        const int next = slot->Row + WorkerCount;
        if (model_.RowCount() > next) {
          WaitFor(*slot);
          slot.reset();
          StartWorker(i, next);
        }
        // A finished worker with nothing left in its stripe stays until the run ends.
      } else if (!slot && model_.RowCount() > i + 1) {
        StartWorker(i, i + 1);
      }
    }
  }
  // Every row done, the rest cleared away during the run, or Stop: nothing runs and nothing is left
  // to start.
  if (!AnyWorkerRunning()) FinishRun();
}

void RunController::bStopClick() {
  if (!timer_.isActive()) return;
  // Rows already running are completed and shown as they finish; the last one ends the run.
  stopping_ = true;
  tmrControllerTimer();
}

void RunController::DrainMailbox() {
  while (TWorkerThread* worker = mailbox_.Take()) {
    worker->UpdateRow(*this);
    const int row = worker->Row;
    worker->ReleaseAfterWrite();
    emit rowWritten(row);
  }
}

void RunController::WaitFor(TWorkerThread& worker) {
  DrainMailbox();
  while (!worker.wait(QDeadlineTimer(5))) DrainMailbox();
}

void RunController::FinishRun() {
  finishing_ = true;
  for (auto& slot : Workers) {
    if (!slot) continue;
    WaitFor(*slot);
    slot.reset();
  }
  timer_.stop();
  stopping_ = false;
  finishing_ = false;
  emit progressChanged(progressMax_, 0);
  emit runningChanged(false);
  emit playChime();
  emit showRowAtTop(1);
  model_.SortTable(2, SortDirection::Descending);
  emit runFinished();
}

}  // namespace corvenna
