#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/history/HistoryStore.h"
#include "core/history/LinkHistory.h"

namespace corvenna {

// The link history as one run uses it. A history that cannot be used never stops the run: the
// session says why in one line, through `warn`, and the run goes on without it. A damaged store
// is kept aside under a new name and a new one begins; a store another process holds is waited
// for `busyWait` and then left alone.
class HistorySession final {
 public:
  using Warn = std::function<void(const std::string& line)>;

  HistorySession(std::string path, std::chrono::milliseconds busyWait, Warn warn);
  ~HistorySession();
  HistorySession(const HistorySession&) = delete;
  HistorySession& operator=(const HistorySession&) = delete;

  // False once the history is out of this run.
  bool InUse() const { return store_ != nullptr; }

  // The cells to compare a row's check with, from what the history knows of its link; nothing
  // when it knows nothing.
  std::optional<RowCells> PreviousOf(const RowCells& row);
  void BeginRun(const std::string& source);
  // One row's check; written with others, a batch to a transaction, once kBatchRows are waiting
  // or by FlushDue.
  void Record(const RowCells& after, Outcome outcome, const std::string& checkedAt);
  // Writes the rows waiting once kBatchWait has passed since the last write: a run whose last
  // pages hang gets no more rows to write them with.
  void FlushDue();
  // Writes what is left and the run's counts, from every row of the run with its outcome.
  void FinishRun(const std::vector<std::pair<RowCells, Outcome>>& rows);
  // The dates of a row's link, with this run's checks in them; nothing without the history.
  std::optional<LinkDates> DatesOf(const RowCells& row);

  // Rows written in one transaction at most, and the longest a checked row waits for its write.
  static constexpr std::size_t kBatchRows = 256;
  static constexpr std::chrono::seconds kBatchWait{2};

 private:
  void Open();
  void Flush();
  // Leaves the history out of the rest of the run, saying why.
  void GiveUp(const HistoryError& error, const char* doing);
  std::optional<LinkRecord> Known(const std::string& target, const std::string& backlinkUrl);

  std::string path_;
  std::chrono::milliseconds busyWait_;
  Warn warn_;
  std::unique_ptr<HistoryStore> store_;
  long long run_ = 0;
  using Key = std::pair<std::string, std::string>;  // target, backlink URL
  std::vector<HistoryStore::LinkUpdate> pending_;
  std::map<Key, std::size_t> pendingIndex_;
  std::map<std::string, std::pair<int, int>> foundLost_;  // per target
  std::chrono::steady_clock::time_point lastFlush_;
};

// Where the link history lives: history.sqlite in the data folder; empty when no folder is known.
std::string HistoryStorePath();

// The store at `path` opened to be read, as the window reads it; nothing when there is none, or
// when it cannot be read now (`problem` says why). A store that cannot be read is left as it is:
// the next run of corvenna-check keeps it aside.
std::shared_ptr<HistoryStore> OpenHistoryToRead(const std::string& path, std::string& problem);
// How long the window waits for a store another process holds.
inline constexpr std::chrono::milliseconds kReadWait{500};
// How long a run waits for it: long enough for another run's batch to be written, short enough
// that a store left held by a stuck process costs a run little.
inline constexpr std::chrono::seconds kRunBusyWait{5};

// Each row's dates as `store` holds them.
LinkDatesOf DatesIn(std::shared_ptr<HistoryStore> store);

}  // namespace corvenna
