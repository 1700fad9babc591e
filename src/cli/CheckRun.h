#pragma once

#include <memory>
#include <vector>

#include "core/check/BatchChecker.h"
#include "core/history/HistoryRecorder.h"

namespace corvenna {

class HistorySession;
class ProgressReporter;
class ResultsTable;
class RunJournal;

// Checks a table's rows with the checking engine on the calling thread: each row, as it ends, goes
// into the journal (so a kill loses no finished row), into the table, into the progress lines and
// into the link history.
class CheckRun final {
 public:
  CheckRun(ResultsTable& table, BatchSettings settings, ProgressReporter& progress,
           RunJournal* journal);

  // Returns once every row has ended or, after Stop, every started one.
  void Run(std::vector<RowJob> jobs);
  // From any thread: no further row starts; the started ones finish within their bounds.
  void Stop() { checker_.Stop(); }
  // From any thread: running downloads give up; their rows stay as they were.
  void Abort() { checker_.Abort(); }

  // Each row's check also goes into the link history, on a thread of its own until the run ends.
  void RecordInto(HistorySession* history);

  // Rows checked and written into the table.
  int RowsWritten() const { return written_; }

 private:
  void RowEnded(const RowResult& result);

  ResultsTable& table_;
  BatchChecker checker_;
  ProgressReporter& progress_;
  RunJournal* journal_;
  std::unique_ptr<HistoryRecorder> history_;
  int written_ = 0;
};

}  // namespace corvenna
