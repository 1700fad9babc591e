#pragma once

#include <sys/types.h>

#include <QString>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/check/RowCheck.h"

namespace corvenna {

// The finished rows of a batch run, appended to a file beside the run's output as they end, so that
// a run that was killed can go on from where it was (--resume); its lines are those of
// JournalRecords.h. A run removes its journal once every row is checked and every output written,
// so a run cut short at any point, its final write included, can go on from it.
class RunJournal final {
 public:
  RunJournal() = default;
  ~RunJournal();
  RunJournal(const RunJournal&) = delete;
  RunJournal& operator=(const RunJournal&) = delete;

  // The journal of an output file: "<output>.journal".
  static QString PathBeside(const QString& output);
  // What names a run: its rows' addresses and targets, in order.
  static std::string Fingerprint(const std::vector<RowJob>& jobs);

  // Starts a journal afresh at path with the given permissions (whatever is there, a link
  // included, is replaced). Returns an error text, or empty.
  QString Begin(const QString& path, const std::string& fingerprint, mode_t mode);
  // Reads the rows a journal finished (of the run's `rows`), and opens it to go on. Returns an
  // error text, or empty; a journal of another run, or a link, is refused.
  QString Resume(const QString& path, const std::string& fingerprint, int rows,
                 std::vector<RowResult>& finished);
  // Appends a finished row; the line reaches the file at once, so a kill loses none.
  void Append(const RowResult& result);
  // A run whose outputs are all written needs its journal no more. A file put in its place since
  // is left alone.
  void Remove();

  const QString& Path() const { return path_; }
  // Whether every row appended reached the file.
  bool Whole() const { return whole_; }

 private:
  QString path_;
  int fd_ = -1;
  bool whole_ = true;
};

}  // namespace corvenna
