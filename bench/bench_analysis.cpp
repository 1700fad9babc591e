// Page analysis without the download: the 2 MiB page searched for the link to the target, its
// anchor text and rel read.
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "Fixtures.h"
#include "core/check/BacklinkCheck.h"
#include "core/check/PageAnalysis.h"

namespace {

using namespace corvenna;

const std::string& Page() {
  static const std::string page = bench::ReadFixture("page.html", bench::MakePage);
  return page;
}

void BM_AnalyzePage(benchmark::State& state) {
  const std::string& page = Page();
  for (auto _ : state) {
    LinkFinding finding = AnalyzePage(page, bench::kTargetUrl);
    benchmark::DoNotOptimize(finding);
    if (!finding.found || finding.anchorText != bench::kPageAnchor || finding.nofollow)
      throw std::logic_error("the analysis did not find the link as written: " +
                             finding.anchorText);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

BENCHMARK(BM_AnalyzePage)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
