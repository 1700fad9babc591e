// Saving the 100,000-row project (SaveTableCsv with the markup kept) and the HTML report of the
// same table, each built in memory as the commands build it.
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "Fixtures.h"
#include "core/formats/CsvWriter.h"
#include "core/formats/HtmlReport.h"

namespace {

using namespace corvenna;

const ResultsTable& Table() {
  static const ResultsTable table = bench::MakeProjectTable();
  return table;
}

void BM_SaveTableCsv(benchmark::State& state) {
  const ResultsTable& table = Table();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = SaveTableCsv(table, true);
    benchmark::DoNotOptimize(text.data());
    bytes = text.size();
  }
  if (bytes == 0) throw std::logic_error("the project text is empty");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_HtmlReport(benchmark::State& state) {
  const ResultsTable& table = Table();
  const HtmlReportStyle style;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = WriteHtmlReport(table, style);
    benchmark::DoNotOptimize(text.data());
    bytes = text.size();
  }
  if (bytes == 0) throw std::logic_error("the report is empty");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

BENCHMARK(BM_SaveTableCsv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HtmlReport)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
