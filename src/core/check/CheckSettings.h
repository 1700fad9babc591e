#pragma once

#include <string>

#include "core/check/PageCheck.h"
#include "core/net/FetchSettings.h"
#include "core/pagerank/PageRank.h"

namespace corvenna {

// Everything a worker needs to reach the network: where the PageRank service is, the bounds of
// both downloads, and when a page's download is tried again. The program uses the defaults; tests
// point it at 127.0.0.1.
struct CheckSettings {
  std::string pageRankHost = PageRankHost;
  FetchSettings page;
  FetchSettings pageRank = TextFetchSettings();
  RetrySettings retry;
};

}  // namespace corvenna
