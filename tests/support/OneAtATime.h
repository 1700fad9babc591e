#pragma once

// One download, one toolbar answer or one row at a time, driven to its end on the calling thread
// with the program's own pieces: the tests' way to hold a single case against its expected result.
#include <atomic>
#include <string>

#include "core/check/BatchChecker.h"
#include "core/check/CheckSettings.h"
#include "core/check/PageCheck.h"
#include "core/net/PageFetcher.h"

namespace corvenna::test {

// One page download with its redirects, its body normalised; throws FetchError on a failure.
FetchedPage FetchPageDetailed(const std::string& url, const FetchSettings& settings = {});
std::string FetchPage(const std::string& url, const FetchSettings& settings = {});
// One short text; a failure gives the text read before it, or nothing.
std::string GetUrlText(const std::string& url, const FetchSettings& settings = TextFetchSettings());
// The PageRank text of a page, as the engine reads it: the toolbar's rank, else the imported one.
std::string GetPageRank(const std::string& url, const std::string& host,
                        const FetchSettings& settings = TextFetchSettings(),
                        const RankStore* ranks = nullptr);

// One row through the checking engine. A raised `cancel` aborts it.
RowResult CheckRow(const RowJob& job, const CheckSettings& settings,
                   const std::atomic<bool>* cancel = nullptr);
// One page through the engine, its PageRank left aside.
PageVerdict CheckPage(const std::string& backlinkUrl, const std::string& targetUrl,
                      const FetchSettings& settings, const RetrySettings& retry);

}  // namespace corvenna::test
