#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "core/check/PageCheck.h"
#include "core/net/FetchSettings.h"
#include "core/pagerank/PageRank.h"
#include "core/pagerank/RankStore.h"

namespace corvenna {

// Everything a worker needs to reach the network: where the PageRank service is, the bounds of
// both downloads, and when a page's download is tried again. The program uses the defaults; tests
// point it at 127.0.0.1.
struct CheckSettings {
  std::string pageRankHost = PageRankHost;
  FetchSettings page;
  FetchSettings pageRank = TextFetchSettings();
  RetrySettings retry;
  // How long a page that dropped a link it had is left before it is fetched again to confirm the
  // loss: a page caught mid-deploy does not raise an alarm.
  std::chrono::milliseconds confirmDelay{std::chrono::seconds{5}};
  // The imported ranks the PageRank falls back on when the toolbar service gives none; null when
  // none are installed. The run controller opens them at a run's start and gives them to its
  // workers, which only read them.
  std::shared_ptr<const RankStore> rankStore;
  // How a link must match Your URL to count.
  LinkMatch linkMatch = LinkMatch::Prefix;
};

}  // namespace corvenna
