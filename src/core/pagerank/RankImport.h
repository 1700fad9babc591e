#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "core/net/FetchSettings.h"
#include "core/pagerank/RankStore.h"

namespace corvenna {

// Domains kept unless asked otherwise: every domain a backlink list is likely to hold, in a store
// of a few hundred megabytes.
constexpr std::uint64_t kDefaultRankKeep = 10'000'000;

struct RankImportProgress {
  std::uint64_t bytesRead = 0;   // compressed bytes so far
  std::uint64_t bytesTotal = 0;  // the file's size; 0 when a server did not say
  std::uint64_t lines = 0;       // domain lines read
  std::uint64_t keep = 0;
};

// A download's bounds for a file of gigabytes: patient with a slow line, never with a dead one.
inline FetchSettings RankDownloadSettings() {
  FetchSettings settings;
  settings.idleTimeout = std::chrono::milliseconds{60000};
  settings.totalTimeout = std::chrono::hours{24};
  return settings;
}

struct RankImportOptions {
  std::uint64_t keep = kDefaultRankKeep;
  // Bounds and trust for an address; its cancel flag also stops reading a file.
  FetchSettings fetch = RankDownloadSettings();
  // Called after each piece of input.
  std::function<void(const RankImportProgress&)> progress;
};

struct RankImportSummary {
  std::uint64_t lines = 0;    // domain lines read
  std::uint64_t skipped = 0;  // of them, lines whose domain is no host name
  RankStoreSize store;
  RankRelease release;
};

// Reads a domain-ranks file (see DomainRanksReader.h) from a path or an http/https address and
// installs its first `keep` domains as the store at `storePath`, replacing the store there in one
// step. Throws RankImportError or RankStoreError naming what went wrong; the store already at
// `storePath` is then untouched.
RankImportSummary ImportRanks(const std::string& source, const std::string& storePath,
                              const RankImportOptions& options);

}  // namespace corvenna
