/*
 * Runs single downloads, rank lookups and row checks to their end before returning. The download
 * helpers perform a fetch object's curl handle with blocking transfers, and the rank lookup builds
 * on the text download. Row and page checks go through a one-job batch engine, the page check by
 * way of the row check.
 */
#include "support/OneAtATime.h"

#include <chrono>
#include <thread>

#include "core/net/TextFetcher.h"
#include "core/pagerank/PageRank.h"
#include "support/TestServer.h"

namespace corvenna::test {

FetchedPage FetchPageDetailed(const std::string& url, const FetchSettings& settings) {
  PageFetch fetch(url, settings);
  // RequestDone takes curl's result and returns true once the fetch is over; until then the loop
  // performs another request on it.
  for (bool more = fetch.PrepareRequest(); more;)
    more = !fetch.RequestDone(curl_easy_perform(fetch.Handle()));
  if (!fetch.Succeeded()) throw fetch.Error();
  FetchedPage page = fetch.TakePage();
  NormaliseBody(page);
  return page;
}

std::string FetchPage(const std::string& url, const FetchSettings& settings) {
  return FetchPageDetailed(url, settings).body;
}

std::string GetUrlText(const std::string& url, const FetchSettings& settings) {
  try {
    TextFetch fetch(url, settings);
    // The transfer's result is ignored, so a broken download still returns what TakeText holds.
    if (fetch.Prepare()) curl_easy_perform(fetch.Handle());
    return fetch.TakeText();
  } catch (...) {
    return {};
  }
}

std::string GetPageRank(const std::string& url, const std::string& host,
                        const FetchSettings& settings, const RankStore* ranks) {
  if (auto rank = ToolbarRankIn(GetUrlText(PageRankQueryAddress(url, host), settings))) return *rank;
  return ImportedPageRank(url, ranks);
}

RowResult CheckRow(const RowJob& job, const CheckSettings& settings,
                   const std::atomic<bool>* cancel) {
  BatchSettings batch;
  batch.check = settings;
  batch.jobs = 1;
  batch.analysisThreads = 1;
  BatchChecker checker(batch);
  std::atomic<bool> done{false};
  std::thread watcher;
  if (cancel != nullptr) {
    watcher = std::thread([&] {
      while (!done && !*cancel) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (!done) checker.Abort();
    });
  }
  // The row number is set beforehand, so the result names its row even if the callback never runs.
  RowResult result;
  result.row = job.row;
  checker.Run({job}, [&](RowResult ended) { result = std::move(ended); });
  // Must precede the join: with cancel unraised, the watcher leaves its loop only once this is
  // set.
  done = true;
  if (watcher.joinable()) watcher.join();
  return result;
}

PageVerdict CheckPage(const std::string& backlinkUrl, const std::string& targetUrl,
                      const FetchSettings& settings, const RetrySettings& retry) {
  CheckSettings check;
  check.page = settings;
  check.retry = retry;
  // Nothing answers there: the PageRank comes to "0" at once.
  check.pageRankHost = "http://127.0.0.1:" + std::to_string(TestServer::UnusedPort());
  // A null settings.cancel starts no watcher thread.
  const RowResult row = CheckRow({1, backlinkUrl, targetUrl, std::nullopt}, check, settings.cancel);
  return PageVerdict{row.outcome, row.link, row.targetUrl};
}

}  // namespace corvenna::test
