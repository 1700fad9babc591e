// The import's speed and the store's size on this machine. A test of its own, run alone: another
// test running beside it would measure the machine instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "core/pagerank/RankImport.h"
#include "core/pagerank/RankStore.h"
#include "support/DomainRanksFile.h"
#include "support/NetTestUtil.h"
#include "support/ScratchFolder.h"
#include "support/TestServer.h"

using corvenna::ImportRanks;
using corvenna::RankImportOptions;
using corvenna::RankImportSummary;
using corvenna::RankStore;
using corvenna::test::Action;
using corvenna::test::Gzip;
using corvenna::test::QuickSettings;
using corvenna::test::ScratchFolder;
using corvenna::test::SyntheticDomain;
using corvenna::test::SyntheticDomainRanks;
using corvenna::test::TestServer;

namespace {

constexpr const char* kReleaseName = "cc-main-2025-sep-oct-nov-domain-ranks.txt.gz";
constexpr const char* kLastModified = "Last-Modified: Mon, 01 Dec 2025 00:00:00 GMT";
constexpr std::int64_t kLastModifiedTime = 1764547200;

std::string ReleasePath() { return std::string("/projects/") + kReleaseName; }

// The figure the import promises on this machine, input lines a second through the local server.
// Other work on a shared machine can slow one run, so the best of three counts.
TEST(RankImportServer, MillionLinesFastAndCompact) {
  constexpr std::uint64_t kLinesInFile = 1'000'000;
  const std::string bytes = Gzip(SyntheticDomainRanks(kLinesInFile));
  TestServer server;
  server.Answer(ReleasePath(), Action::Http(200, bytes, {kLastModified}));
  ScratchFolder folder;
  const std::string storePath = folder.File("domain-ranks.store");
  RankImportOptions options;
  options.fetch = QuickSettings();
  options.fetch.totalTimeout = std::chrono::seconds{60};

  double best = 0;
  for (int attempt = 1; attempt <= 3 && best < 1'000'000.0; ++attempt) {
    const auto start = std::chrono::steady_clock::now();
    const RankImportSummary summary =
        ImportRanks(server.Url(ReleasePath()), storePath, options);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(summary.lines, kLinesInFile);
    ASSERT_EQ(summary.store.domains, kLinesInFile);
    EXPECT_EQ(summary.release.sourceName, kReleaseName);
    EXPECT_EQ(summary.release.sourceTime, kLastModifiedTime);
    best = std::max(best, static_cast<double>(kLinesInFile) / seconds);
    std::printf("import of %llu lines (%.1f MiB gzip) through the local server: %.3f s, %.0f "
                "lines/s\n",
                static_cast<unsigned long long>(kLinesInFile), bytes.size() / 1048576.0, seconds,
                static_cast<double>(kLinesInFile) / seconds);
  }
  const auto store = RankStore::Open(storePath);
  EXPECT_EQ(store->Release().sourceName, kReleaseName);
  EXPECT_EQ(store->Release().sourceTime, kLastModifiedTime);
  for (std::uint64_t i : {1u, 2u, 777u, 500'000u, 1'000'000u}) {
    EXPECT_EQ(store->Position(SyntheticDomain(i)), i);
  }
  const double tableBytesPerDomain = static_cast<double>(store->FileBytes() - store->TextBytes()) /
                                     static_cast<double>(kLinesInFile);
  std::printf("store %.1f MiB: %.2f bytes a domain beside %.2f bytes of domain text\n",
              store->FileBytes() / 1048576.0, tableBytesPerDomain,
              static_cast<double>(store->TextBytes()) / static_cast<double>(kLinesInFile));
  EXPECT_LE(tableBytesPerDomain, 24.0);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || !defined(NDEBUG)
  std::printf("(speed not checked in this build)\n");
#else
  EXPECT_GE(best, 1'000'000.0);
#endif
}

}  // namespace
