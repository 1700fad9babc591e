// Opening the 100,000-row project: LoadTableCsv from the file's bytes into an empty table.
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "Fixtures.h"
#include "core/formats/CsvReader.h"

namespace {

using namespace corvenna;

std::string ProjectCsv() {
  return bench::MakeProjectCsv();
}

const std::string& Bytes() {
  static const std::string bytes = bench::ReadFixture("project.csv", ProjectCsv);
  return bytes;
}

void BM_LoadTableCsv(benchmark::State& state) {
  const std::string& bytes = Bytes();
  for (auto _ : state) {
    auto table = std::make_unique<ResultsTable>();
    LoadTableCsv(bytes, *table);
    benchmark::DoNotOptimize(table.get());
    state.PauseTiming();  // freeing 600,000 cells is not part of opening a project
    if (table->RowCount() != bench::kProjectRows + 1)
      throw std::logic_error("the table did not get every row of the file");
    table.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

BENCHMARK(BM_LoadTableCsv)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
