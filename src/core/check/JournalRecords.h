#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/check/RowCheck.h"

namespace corvenna {

// The lines of a run's journal. Each line is one record in CBOR, written in hexadecimal, so that
// every byte of a cell comes back as it was and a line cut short by a kill is plain to see; the
// first line names the run by its rows' fingerprint.
std::string JournalHeadLine(const std::string& fingerprint);
std::string JournalRowLine(const RowResult& result);

// Reads a journal as it comes, piece by piece. A journal is outside input (a disk fills, a kill
// cuts a line, anyone may edit it), so every line is bounded in length and in nesting, and a line
// that does not read as a row of this run is dropped: its row is checked again. Memory follows
// the run's rows, whatever the file's size.
class JournalReader final {
 public:
  // Longer lines are dropped unread; a row's line is a few kilobytes, and less than 2 MiB with a
  // hundred links each at its texts' bounds.
  static constexpr std::size_t kMaxLineBytes = std::size_t{4} << 20;
  // A row's record nests three deep; anything deeper is not one.
  static constexpr int kMaxNesting = 4;

  // `rows` is how many rows the run has; rows outside 1..rows are dropped.
  JournalReader(std::string fingerprint, int rows);

  void Feed(std::string_view bytes);

  // Whether the first line is a journal's head, and whether it names this run.
  bool IsJournal() const { return journal_; }
  bool IsThisRun() const { return thisRun_; }
  // The rows the journal finished, in row order, each as its last line gave it. A final line
  // without its line break is left out: the kill cut it.
  std::vector<RowResult> FinishedRows() const;
  // Whether the last byte fed ended a line.
  bool EndsWithLineBreak() const { return endsLine_; }

 private:
  void TakeLine(std::string_view line);

  std::string fingerprint_;
  std::vector<int> slots_;       // by row number: where in rows_ its last line went, or -1
  std::vector<RowResult> rows_;  // as the lines came
  std::string line_;
  bool overlong_ = false;
  bool first_ = true;
  bool journal_ = false;
  bool thisRun_ = false;
  bool endsLine_ = true;
};

}  // namespace corvenna
