#include "core/history/HistoryRecorder.h"

#include "core/history/HistorySession.h"

namespace corvenna {

// The thread uses the mutex and queue at once, so thread_ must stay the last member declared.
HistoryRecorder::HistoryRecorder(HistorySession& session)
    : session_(session), thread_([this] { Serve(); }) {}

HistoryRecorder::~HistoryRecorder() {
  Finish();
}

void HistoryRecorder::Record(RowCells after, Outcome outcome, std::string checkedAt) {
  {
    const std::lock_guard lock(mutex_);
    rows_.push_back({std::move(after), outcome, std::move(checkedAt)});
  }
  handedOver_.notify_one();
}

void HistoryRecorder::Finish() {
  // A second call, such as the destructor's, ends here.
  if (!thread_.joinable()) return;
  {
    const std::lock_guard lock(mutex_);
    finishing_ = true;
  }
  handedOver_.notify_one();
  thread_.join();
}

void HistoryRecorder::Serve() {
  std::vector<Row> rows;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      // Woken at least once a batch wait, so that rows waiting are written though none follow.
      handedOver_.wait_for(lock, HistorySession::kBatchWait,
                           [this] { return finishing_ || !rows_.empty(); });
      // Rows handed over before Finish are still recorded: they were checked.
      if (finishing_ && rows_.empty()) return;
      rows.swap(rows_);
    }
    for (const Row& row : rows) session_.Record(row.after, row.outcome, row.checkedAt);
    rows.clear();
    session_.FlushDue();
  }
}

}  // namespace corvenna
