// Sorting the 100,000-row table by PageRank (column 2) and by Backlink URL (column 1, the locale
// collation of the window), beside std::sort of the same rows by the same column compared as
// plain bytes.
#include <benchmark/benchmark.h>

#include <QLocale>
#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Fixtures.h"
#include "engine/ResultsModel.h"

namespace {

using namespace corvenna;

const ResultsTable& Table() {
  static const ResultsTable table = bench::MakeProjectTable();
  return table;
}

const std::vector<std::vector<std::string>>& Rows() {
  static const auto rows = bench::MakeProjectRows();
  return rows;
}

void BM_SortTable(benchmark::State& state) {
  const int column = static_cast<int>(state.range(0));
  ResultsModel model;
  model.SetCollationLocale(QLocale(QLocale::English, QLocale::UnitedStates));
  const CollationRanker ranker = model.Ranker();
  for (auto _ : state) {
    state.PauseTiming();
    auto table = std::make_unique<ResultsTable>(Table());
    state.ResumeTiming();
    table->SortTable(column, SortDirection::Descending, ranker);
    benchmark::DoNotOptimize(table.get());
    state.PauseTiming();
    table.reset();
    state.ResumeTiming();
  }
}

void BM_PlainSort(benchmark::State& state) {
  const auto column = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto rows = std::make_unique<std::vector<std::vector<std::string>>>(Rows());
    state.ResumeTiming();
    std::sort(rows->begin(), rows->end(),
              [column](const auto& a, const auto& b) { return a[column] > b[column]; });
    benchmark::DoNotOptimize(rows.get());
    state.PauseTiming();
    rows.reset();
    state.ResumeTiming();
  }
}

// The collation alone: one rank per Backlink URL, the part of the URL sort that plain bytes skip.
void BM_CollationRanks(benchmark::State& state) {
  ResultsModel model;
  model.SetCollationLocale(QLocale(QLocale::English, QLocale::UnitedStates));
  const CollationRanker ranker = model.Ranker();
  std::vector<std::string_view> urls;
  for (const auto& row : Rows()) urls.push_back(row[1]);
  for (auto _ : state) {
    std::vector<int> ranks = ranker(urls);
    benchmark::DoNotOptimize(ranks.data());
  }
}

BENCHMARK(BM_SortTable)->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSort)->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CollationRanks)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
