#pragma once

#include <QString>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/check/RowCheck.h"

namespace corvenna {

// The finished rows of a batch run, appended to a file beside the run's output as they end, so that
// a run that was killed can go on from where it was (--resume). Each line is one record in CBOR,
// written in hexadecimal, so that every byte of a cell comes back as it was; the first names the
// run by its rows' fingerprint. A run that ends with every row checked removes its journal.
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

  // Starts a journal afresh at path (one there is replaced). Returns an error text, or empty.
  QString Begin(const QString& path, const std::string& fingerprint);
  // Reads the rows a journal finished, and opens it to go on. Returns an error text, or empty; a
  // journal of another run is refused.
  QString Resume(const QString& path, const std::string& fingerprint,
                 std::vector<RowResult>& finished);
  // Appends a finished row; the line reaches the file at once, so a kill loses none.
  void Append(const RowResult& result);
  // A finished run needs its journal no more.
  void Remove();

  const QString& Path() const { return path_; }

 private:
  QString path_;
  int fd_ = -1;
};

}  // namespace corvenna
