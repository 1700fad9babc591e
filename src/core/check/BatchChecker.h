#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "core/check/CheckSettings.h"
#include "core/check/RowCheck.h"
#include "core/render/PageRenderer.h"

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
  // A row whose page is done waits for its toolbar PageRank at most as long as the page took, and
  // at least this long; then the imported ranks answer.
  std::chrono::milliseconds rankGrace{10000};
  // Toolbar queries that fail one after the other before the run stops asking the service.
  int toolbarFailuresToGiveUp = 3;
  // Each host's robots.txt is asked for once, before its first page, within its room; a page it
  // disallows is not indexable.
  bool robotsTxt = false;
  // A page that holds no link and has scripts is looked at again in a browser; the browsers run
  // off the loop, at most kMostBrowsers at once, each within its host's room.
  RenderSettings render;
};

// The one checking engine of the window and the batch command: rows are submitted as they are due
// and checked over one libcurl multi handle, so a row's result does not depend on how many run at
// once. Hosts take turns, none gets more than perHost requests at once (over connections that are
// kept and reused), and a host that answers 429 or 503 waits out its Retry-After without holding up
// the others. A failed download is tried again within the page's bound, a link the previous cells
// show found is looked for once more before it counts as lost, and a row's PageRank is asked for
// while its page downloads: a row never waits on its PageRank much longer than on its page, and a
// toolbar service that failed three times in a row is not asked again in the run.
class BatchChecker final {
 public:
  explicit BatchChecker(BatchSettings settings);
  ~BatchChecker();
  BatchChecker(const BatchChecker&) = delete;
  BatchChecker& operator=(const BatchChecker&) = delete;

  using RowDone = std::function<void(RowResult result)>;
  // Checks the rows submitted before and during the run, calling onRow on this thread as each one
  // ends, in any order. Returns once Close (or Stop) has been called and every row has ended, or
  // after Stop every started one.
  void Run(const RowDone& onRow);
  // Submits the rows, closes and runs.
  void Run(std::vector<RowJob> jobs, const RowDone& onRow);

  // From any thread: rows to check, after those submitted before.
  void Submit(RowJob job);
  void Submit(std::vector<RowJob> jobs);
  // From any thread: no more rows will be submitted; the run ends when the submitted ones have.
  void Close();

  // From any thread: no further row starts (rows not yet begun are dropped without a result); the
  // started ones finish within their bounds.
  void Stop();
  // From any thread: running downloads give up; their rows come back unchecked.
  void Abort();

  // What the last run reached, for its reports.
  struct Figures {
    int peakDownloads = 0;          // page downloads under way at once
    std::size_t peakHeldBytes = 0;  // bytes held by pages at once
    bool toolbarGivenUp = false;    // the toolbar service failed often enough to stop asking it
  };
  Figures LastFigures() const;

  // What a run shares with Stop and Abort from other threads.
  struct Shared;

 private:
  BatchSettings settings_;
  std::unique_ptr<Shared> shared_;
};

}  // namespace corvenna
