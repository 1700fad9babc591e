#pragma once

#include <QObject>
#include <mutex>
#include <vector>

#include "core/check/BatchChecker.h"

namespace corvenna {

class ProgressReporter;
class ResultsModel;
class RunJournal;

// Checks a table's rows with the batch checker on a thread of its own, which records each row in
// the journal as it ends, while this thread's event loop writes the rows into the table and reports
// them. Rows cross over through a queue of our own, so that a burst of them costs one posted event
// and their hand-over is visible to the thread sanitizer, which cannot see Qt's event queue.
class CheckRun final : public QObject {
  Q_OBJECT

 public:
  CheckRun(ResultsModel& model, BatchSettings settings, ProgressReporter& progress,
           RunJournal* journal);

  // Returns, the event loop having run meanwhile, once every row has ended or, after Stop, every
  // started one.
  void Run(std::vector<RowJob> jobs);
  // No further row starts; the started ones finish within their bounds.
  void Stop() { checker_.Stop(); }
  // Running downloads give up; their rows stay as they were.
  void Abort() { checker_.Abort(); }

  // Rows written into the table, and rows that came back unchecked.
  int RowsWritten() const { return written_; }
  int RowsUnchecked() const { return unchecked_; }
  const BatchChecker& Checker() const { return checker_; }

 private:
  // On the checking thread.
  void Hand(RowResult result);
  // On this thread: writes the rows handed over so far.
  void TakeEnded();
  void RowEnded(const RowResult& result);

  ResultsModel& model_;
  BatchChecker checker_;
  ProgressReporter& progress_;
  RunJournal* journal_;
  std::mutex endedMutex_;
  std::vector<RowResult> ended_;
  int written_ = 0;
  int unchecked_ = 0;
};

}  // namespace corvenna
