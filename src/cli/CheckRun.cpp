#include "cli/CheckRun.h"

#include <QEventLoop>
#include <QMetaObject>
#include <thread>

#include "cli/ProgressReporter.h"
#include "cli/RunJournal.h"
#include "engine/ResultsModel.h"

namespace corvenna {

CheckRun::CheckRun(ResultsModel& model, BatchSettings settings, ProgressReporter& progress,
                   RunJournal* journal)
    : model_(model), checker_(std::move(settings)), progress_(progress), journal_(journal) {}

void CheckRun::Run(std::vector<RowJob> jobs) {
  QEventLoop loop;
  // Rows and the end are posted in order, so every row is written before the loop quits.
  std::thread checking([this, &loop, jobs = std::move(jobs)]() mutable {
    checker_.Run(std::move(jobs), [this](RowResult result) { Hand(std::move(result)); });
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec();
  checking.join();
}

void CheckRun::Hand(RowResult result) {
  // Into the journal at once, on this thread: a kill then loses no finished row.
  if (journal_ != nullptr) journal_->Append(result);
  bool first = false;
  {
    const std::lock_guard lock(endedMutex_);
    first = ended_.empty();
    ended_.push_back(std::move(result));
  }
  // Rows already waiting have their event posted, ahead of the end's.
  if (first) QMetaObject::invokeMethod(this, &CheckRun::TakeEnded, Qt::QueuedConnection);
}

void CheckRun::TakeEnded() {
  std::vector<RowResult> ended;
  {
    const std::lock_guard lock(endedMutex_);
    ended.swap(ended_);
  }
  for (const RowResult& result : ended) RowEnded(result);
}

void CheckRun::RowEnded(const RowResult& result) {
  model_.WriteRowResult(result);
  if (!result.checked) {
    ++unchecked_;
    return;
  }
  ++written_;
  progress_.RowWritten(result.row);
}

}  // namespace corvenna
