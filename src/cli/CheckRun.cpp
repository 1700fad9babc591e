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
    checker_.Run(std::move(jobs), [this](RowResult result) {
      // Into the journal at once, on this thread: a kill then loses no finished row.
      if (journal_ != nullptr) journal_->Append(result);
      QMetaObject::invokeMethod(
          this, [this, result = std::move(result)] { RowEnded(result); }, Qt::QueuedConnection);
    });
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec();
  checking.join();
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
