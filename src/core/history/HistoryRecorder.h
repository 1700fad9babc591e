#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/check/RowChange.h"
#include "core/check/RowOutcome.h"

namespace corvenna {

class HistorySession;

// Records a run's rows in the link history on a thread of its own, so that the store's lookups and
// writes never hold up the transfers of the thread that checks. The session is lent to that
// thread from construction until Finish: nobody else touches it meanwhile.
class HistoryRecorder final {
 public:
  explicit HistoryRecorder(HistorySession& session);
  // Finishes, if Finish was not called.
  ~HistoryRecorder();
  HistoryRecorder(const HistoryRecorder&) = delete;
  HistoryRecorder& operator=(const HistoryRecorder&) = delete;

  // One row's check, its cells as written; recorded in the order handed over.
  void Record(RowCells after, Outcome outcome, std::string checkedAt);
  // Returns once every row handed over is recorded; the session is its owner's again.
  void Finish();

 private:
  struct Row {
    RowCells after;
    Outcome outcome;
    std::string checkedAt;
  };

  void Serve();

  HistorySession& session_;
  std::mutex mutex_;
  std::condition_variable handedOver_;
  std::vector<Row> rows_;
  bool finishing_ = false;
  std::thread thread_;
};

}  // namespace corvenna
