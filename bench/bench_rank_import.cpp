// The import of a synthetic domain-ranks file of 1,000,000 lines (gzip, the published layout)
// through a local server, into a store in a scratch folder, as corvenna-check --import-ranks does
// it. The promise: a million lines a second.
#include <benchmark/benchmark.h>

#include <string>

#include "core/pagerank/RankImport.h"
#include "support/DomainRanksFile.h"
#include "support/ScratchFolder.h"
#include "support/TestServer.h"

namespace {

using namespace corvenna;

constexpr std::uint64_t kLines = 1'000'000;

void BM_ImportMillionLines(benchmark::State& state) {
  static const std::string bytes = test::Gzip(test::SyntheticDomainRanks(kLines));
  test::TestServer server;
  server.Answer("/cc-main-synthetic-domain-ranks.txt.gz", test::Action::Ok(bytes));
  const test::ScratchFolder folder;
  for (auto _ : state) {
    const RankImportSummary summary =
        ImportRanks(server.Url("/cc-main-synthetic-domain-ranks.txt.gz"),
                    folder.File("domain-ranks.store"), RankImportOptions{});
    if (summary.lines != kLines) state.SkipWithError("the import read too few lines");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kLines));
}

BENCHMARK(BM_ImportMillionLines)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
