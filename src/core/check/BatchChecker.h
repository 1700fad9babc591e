#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "core/check/CheckSettings.h"
#include "core/check/RowCheck.h"

namespace corvenna {

// How a batch of rows is checked: with the row check's own settings, and how many pages at once.
struct BatchSettings {
  CheckSettings check;
  // Page downloads under way at once.
  int jobs = 4;
  // Connections to one host at once.
  int perHost = 2;
  // Bytes that pages being downloaded or analysed may hold at once; a page that would pass it
  // waits.
  std::size_t memoryBudget = std::size_t{512} << 20;
  // Threads that analyse pages; 0 gives one per processor.
  int analysisThreads = 0;
};

// Checks many rows over one libcurl multi handle: every page download follows the same wire rules,
// bounds, retries and verdicts as a row checked alone (CheckRow), so a row's result does not depend
// on how many run at once. Hosts take turns, none gets more than perHost connections, and a host
// that answers 429 or 503 waits out its Retry-After without holding up the others. A row's PageRank
// is asked for while its page downloads.
class BatchChecker final {
 public:
  explicit BatchChecker(BatchSettings settings);
  ~BatchChecker();
  BatchChecker(const BatchChecker&) = delete;
  BatchChecker& operator=(const BatchChecker&) = delete;

  using RowDone = std::function<void(RowResult result)>;
  // Checks the rows, calling onRow on this thread as each one ends, in any order. Returns when
  // every row has ended, or after Stop when every started row has.
  void Run(std::vector<RowJob> jobs, const RowDone& onRow);

  // From any thread: no further row starts; the started ones finish within their bounds.
  void Stop();
  // From any thread: running downloads give up; their rows come back unchecked.
  void Abort();

  // What the last run reached, for its reports.
  struct Figures {
    int peakDownloads = 0;          // page downloads under way at once
    std::size_t peakHeldBytes = 0;  // bytes held by pages at once
  };
  Figures LastFigures() const;

  // What a run shares with Stop and Abort from other threads.
  struct Shared;

 private:
  BatchSettings settings_;
  std::unique_ptr<Shared> shared_;
};

}  // namespace corvenna
