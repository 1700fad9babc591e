// The import's speed and the store's size on this machine. A test of its own, run alone: another
// test running beside it would measure the machine instead.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "core/pagerank/RankImport.h"
#include "core/pagerank/RankStore.h"
#include "support/DomainRanksFile.h"
#include "support/NetTestUtil.h"
#include "support/ProcessStatus.h"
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

std::string ReleasePath() {
  return std::string("/projects/") + kReleaseName;
}

// Seconds of processor time this process has used, all its threads together.
double ProcessorSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The 1-minute load average over the processors there are: above 1, other work takes turns with
// ours and a wall-clock figure measures the machine rather than the import.
double LoadPerProcessor() {
  double load = 0;
  if (::getloadavg(&load, 1) != 1) return 0;
  return load / static_cast<double>(std::max(1u, std::thread::hardware_concurrency()));
}

// The figure the import promises on this machine: input lines a second through the local server,
// the best of three. Wall-clock time is judged only when the machine is not busy with other work.
// Processor time, which such work hardly changes, is judged always: a million lines in less than
// a processor-second take less than a second on an idle machine, apart from waiting for the disk.
TEST(RankImportServer, MillionLinesFastAndCompact) {
  // Under a sanitizer the figures are only shown, so a tenth of the file shows them.
  const std::uint64_t linesInFile = corvenna::test::kSanitized ? 100'000 : 1'000'000;
  const double lines = static_cast<double>(linesInFile);
  const std::string bytes = Gzip(SyntheticDomainRanks(linesInFile));
  TestServer server;
  server.Answer(ReleasePath(), Action::Http(200, bytes, {kLastModified}));
  ScratchFolder folder;
  const std::string storePath = folder.File("domain-ranks.store");
  RankImportOptions options;
  options.fetch = QuickSettings();
  options.fetch.totalTimeout = std::chrono::seconds{60};

  const double busy = LoadPerProcessor();
  // A sanitizer's checks cost many times the import itself: one attempt shows the figures.
  const int attempts = corvenna::test::kSanitized ? 1 : 3;
  double bestWall = 0;
  double bestProcessor = 0;
  for (int attempt = 1; attempt <= attempts && (bestWall < 1e6 || bestProcessor < 1e6); ++attempt) {
    const double processorBefore = ProcessorSeconds();
    const auto start = std::chrono::steady_clock::now();
    const RankImportSummary summary = ImportRanks(server.Url(ReleasePath()), storePath, options);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double processor = ProcessorSeconds() - processorBefore;
    ASSERT_EQ(summary.lines, linesInFile);
    ASSERT_EQ(summary.store.domains, linesInFile);
    EXPECT_EQ(summary.release.sourceName, kReleaseName);
    EXPECT_EQ(summary.release.sourceTime, kLastModifiedTime);
    bestWall = std::max(bestWall, lines / wall);
    bestProcessor = std::max(bestProcessor, lines / processor);
    std::printf(
        "import of %llu lines (%.1f MiB gzip) through the local server: %.3f s, %.0f "
        "lines/s; %.3f s of processor time, %.0f lines a processor-second\n",
        static_cast<unsigned long long>(linesInFile), bytes.size() / 1048576.0, wall,
        lines / wall, processor, lines / processor);
  }
  const auto store = RankStore::Open(storePath);
  EXPECT_EQ(store->Release().sourceName, kReleaseName);
  EXPECT_EQ(store->Release().sourceTime, kLastModifiedTime);
  for (const std::uint64_t i : {std::uint64_t{1}, std::uint64_t{777}, linesInFile / 2, linesInFile}) {
    EXPECT_EQ(store->Position(SyntheticDomain(i)), i);
  }
  const double tableBytesPerDomain =
      static_cast<double>(store->FileBytes() - store->TextBytes()) / lines;
  std::printf("store %.1f MiB: %.2f bytes a domain beside %.2f bytes of domain text\n",
              store->FileBytes() / 1048576.0, tableBytesPerDomain,
              static_cast<double>(store->TextBytes()) / lines);
  EXPECT_LE(tableBytesPerDomain, 24.0);
#ifndef NDEBUG
  constexpr bool kOptimised = false;
#else
  constexpr bool kOptimised = true;
#endif
  if (corvenna::test::kSanitized || !kOptimised) {
    std::printf("(speed not judged in this build)\n");
    return;
  }
  EXPECT_GE(bestProcessor, 1e6);
  if (busy > 1.0) {
    std::printf("(wall-clock speed not judged: load %.1f a processor)\n", busy);
  } else {
    EXPECT_GE(bestWall, 1e6);
  }
}

}  // namespace
