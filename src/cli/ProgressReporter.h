#pragma once

#include <QElapsedTimer>
#include <cstdio>

namespace corvenna {

class ResultsModel;

// Reports a run on standard error: a redrawn progress line on a terminal, with the pace and the
// time left, otherwise one line per finished row so that logs of scheduled runs stay readable.
class ProgressReporter final {
 public:
  ProgressReporter(const ResultsModel& model, std::FILE* err, bool terminal);

  void Started(int rows);
  void RowWritten(int row);
  void Finished();

 private:
  void DrawBar();

  const ResultsModel& model_;
  std::FILE* err_;
  bool terminal_;
  int total_ = 0;
  int done_ = 0;
  int found_ = 0;
  QElapsedTimer clock_;
  qint64 lastDrawn_ = 0;
};

}  // namespace corvenna
