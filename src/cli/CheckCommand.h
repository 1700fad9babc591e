#pragma once

#include <sys/types.h>
#include <QString>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/CheckOptions.h"
#include "cli/OutputLock.h"
#include "cli/RunJournal.h"
#include "cli/ShardSelection.h"
#include "core/check/CheckSettings.h"
#include "core/check/ExportRows.h"
#include "core/check/RowCheck.h"

namespace corvenna {

class CheckRun;
class HistorySession;
class ResultsTable;

// One batch run: reads the backlink list or the project, checks every row with the window's
// checking engine, and writes the outputs.
class CheckCommand final {
 public:
  CheckCommand(CheckOptions options, std::FILE* in, std::FILE* out, std::FILE* err);
  ~CheckCommand();

  // The exit status: 0 when the run finished, 1 when a file could not be read or written, 2 when
  // there was nothing to check, 3 with --changes when a link was lost or turned nofollow,
  // kExitInterrupted when a signal stopped the run and the outputs hold what was checked.
  int Run();
  static constexpr int kExitInterrupted = 4;

  // The bounds and addresses the run starts from: the program's own unless a test points them at
  // its server. --pagerank-host still decides the toolbar service.
  void SetSettings(const CheckSettings& settings) { settings_ = settings; }

 private:
  void Report(const QString& message) const;
  CheckSettings RunSettings() const;
  // The run's steps; each returns the exit status that ends the run early, or 0.
  // --render without a browser, or as root with the sandbox on, stops before the run.
  int CheckRenderBrowser() const;
  int ReadRows(ResultsTable& table);
  int OpenJournal(ResultsTable& table, std::vector<RowJob>& jobs);
  void CheckRows(ResultsTable& table, std::vector<RowJob> jobs);
  // On the signal watch's thread: stops (or, at a second Ctrl+C, aborts) the run under way.
  void OnSignal(int signal, int count);
  int WriteOutputs(const ResultsTable& table);
  // Prints the changes since the last check; true when something got worse.
  bool ReportChanges(const ResultsTable& table) const;

  CheckOptions options_;
  CheckSettings settings_;
  std::FILE* in_;
  std::FILE* out_;
  std::FILE* err_;
  bool comparing_ = false;     // checks a project's rows again and compares
  bool keepPrevious_ = false;  // keeps the project as it was in PROJECT.previous
  std::string projectBytes_;   // the project as it was read, for PROJECT.previous
  LinkClaims claims_;          // what the backlink exports said about their links
  RunJournal journal_;
  QString journalPath_;
  OutputLock lock_;          // held on the first output while the run goes on
  mode_t sideFileMode_ = 0;  // the permissions of the files made beside the user's
  std::mutex runMutex_;
  CheckRun* running_ = nullptr;  // the checking under way, for the signals
  bool interrupted_ = false;
  std::optional<ShardRows> shard_;           // with --shard: the rows of the list this run keeps
  std::vector<int> finalOrder_;              // the finished run's sort
  bool allChecked_ = false;                  // every row to check was checked
  std::unique_ptr<HistorySession> history_;  // none with --no-history
};

}  // namespace corvenna
