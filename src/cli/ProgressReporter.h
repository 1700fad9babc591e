#pragma once

#include <QElapsedTimer>
#include <cstdint>
#include <cstdio>
#include <string>

namespace corvenna {

class ResultsTable;

// The bar both of the batch command's jobs draw: "[#####.....]", '#' for the part done.
std::string ProgressBar(std::uint64_t done, std::uint64_t total);
// Time taken as minutes and seconds, "2:05".
std::string ElapsedText(qint64 ms);

// Reports a run on standard error: a redrawn progress line on a terminal, with the pace and the
// time left, otherwise one line per finished row so that logs of scheduled runs stay readable.
class ProgressReporter final {
 public:
  ProgressReporter(const ResultsTable& table, std::FILE* err, bool terminal);

  // Nothing is reported (--quiet).
  void SetQuiet(bool quiet) { quiet_ = quiet; }

  void Started(int rows);
  void RowWritten(int row);
  void Finished();

 private:
  void DrawBar();

  const ResultsTable& table_;
  std::FILE* err_;
  bool terminal_;
  bool quiet_ = false;
  int total_ = 0;
  int done_ = 0;
  int found_ = 0;
  QElapsedTimer clock_;
  qint64 lastDrawn_ = 0;
};

}  // namespace corvenna
