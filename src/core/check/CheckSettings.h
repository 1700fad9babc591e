#pragma once

#include <string>

#include "core/net/FetchSettings.h"
#include "core/pagerank/PageRank.h"

namespace corvenna {

// Everything a worker needs to reach the network: where the PageRank service is and the bounds of
// both downloads. The program uses the defaults; tests point it at 127.0.0.1.
struct CheckSettings {
  std::string pageRankHost = PageRankHost;
  FetchSettings page;
  FetchSettings pageRank = TextFetchSettings();
};

}  // namespace corvenna
