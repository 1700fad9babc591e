// Page analysis without the download: the 2 MiB page read in its charset and searched for the
// link to the target, its anchor text and rel; and the throughput on many ordinary pages one after
// another.
#include <benchmark/benchmark.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "Fixtures.h"
#include "core/check/PageAnalysis.h"
#include "core/html/PageCharset.h"

namespace {

using namespace corvenna;

const std::string& Page() {
  static const std::string page = bench::ReadFixture("page.html", bench::MakePage);
  return page;
}

const std::string& ManyPages() {
  static const std::string pages = bench::MakeManyPages(64u << 20);
  return pages;
}

// What the verdict on a fetched page does before it looks at the status of the link.
LinkFinding Analyse(const std::string& page) {
  const std::optional<std::string> utf8 = PageToUtf8(page, PageCharset("text/html", page));
  return AnalyzePage(utf8 ? *utf8 : page, bench::kTargetUrl);
}

void Check(const LinkFinding& finding) {
  if (!finding.found || finding.anchorText != bench::kPageAnchor || finding.nofollow)
    throw std::logic_error("the analysis did not find the link as written: " + finding.anchorText);
}

void BM_AnalyzePage(benchmark::State& state) {
  const std::string& page = Page();
  for (auto _ : state) {
    LinkFinding finding = Analyse(page);
    benchmark::DoNotOptimize(finding);
    Check(finding);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

void BM_AnalyzeManyPages(benchmark::State& state) {
  const std::string& pages = ManyPages();
  for (auto _ : state) {
    LinkFinding finding = Analyse(pages);
    benchmark::DoNotOptimize(finding);
    Check(finding);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pages.size()));
  state.counters["input_bytes"] = static_cast<double>(pages.size());
}

BENCHMARK(BM_AnalyzePage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AnalyzeManyPages)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
