// Reading a 100,000-row Ahrefs backlinks export as Ahrefs writes it (UTF-16LE with a byte-order
// mark, tab-separated, the usual thirty-odd columns): the bytes into links, and the links into the
// table's rows with their claims, as corvenna-check and a drop on the window do.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/check/ExportRows.h"
#include "core/formats/BacklinkExport.h"

namespace {

using namespace corvenna;

constexpr int kExportRows = 100000;

// The export, from a fixed seed.
std::string MakeAhrefsExport() {
  // Thirty column names; each row below must hold as many tab-separated fields, empty ones
  // included, or values slide under the wrong names.
  std::string text =
      "Referring page title\tReferring page URL\tLanguage\tPlatform\tReferring page HTTP code\t"
      "Domain rating\tUR\tDomain traffic\tReferring domains\tLinked domains\tExternal links\t"
      "Page traffic\tKeywords\tTarget URL\tLeft context\tAnchor\tRight context\tType\tContent\t"
      "Nofollow\tUGC\tSponsored\tRendered\tRaw\tLost status\tFirst seen\tLast seen\tLost\t"
      "Drop reason\tDiscovered status\n";
  std::uint32_t seed = 12345;
  // Unsigned 32-bit arithmetic wraps, as the generator needs; dropping the weak low 8 bits leaves
  // 0 to 16,777,215.
  const auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (int r = 0; r < kExportRows; ++r) {
    const std::string n = std::to_string(next() % 100000);
    const std::string host = "blog" + std::to_string(next() % 5000) + ".example";
    const bool nofollow = next() % 5 == 0;
    // Each date ends in one drawn digit, 1 to 9 after 2024-03-0 and 0 to 9 after 2025-01-1, so it
    // is a real day. The run of tabs at the end stands for empty columns.
    text += "Ten ways to choose widgets for your garden, part " + n + "\thttps://" + host +
            "/2024/05/widgets-" + n + "/\ten\tblogs\t200\t" + std::to_string(next() % 90) + "\t" +
            std::to_string(next() % 40) + "\t" + std::to_string(next() % 100000) + "\t" +
            std::to_string(next() % 900) + "\t" + std::to_string(next() % 300) + "\t" +
            std::to_string(next() % 600) + "\t" + std::to_string(next() % 1000) + "\t" +
            std::to_string(next() % 50) + "\thttps://my.site.example/widgets/" +
            std::to_string(next() % 50) + "\tthe best place to buy is\tcheap widgets " + n +
            "\tand they ship fast\ttext\tcontent\t" + (nofollow ? "true" : "false") +
            "\tfalse\tfalse\tfalse\ttrue\t\t2024-03-0" + std::to_string(1 + next() % 9) +
            " 10:11:12\t2025-01-1" + std::to_string(next() % 10) + " 08:09:10\t\t\t\n";
  }
  // FF FE is the little-endian byte-order mark. Each ASCII character then takes its own byte
  // followed by a zero byte: a tab becomes 09 00.
  std::string bytes = "\xFF\xFE";
  bytes.reserve(2 + text.size() * 2);
  for (const char c : text) {  // the text is ASCII
    bytes += c;
    bytes += '\0';
  }
  return bytes;
}

// Built on the first call and then shared. Both benchmarks call it before their loops, so making
// the export is not timed.
const std::string& Bytes() {
  static const std::string bytes = MakeAhrefsExport();
  return bytes;
}

void BM_ReadAhrefsExport(benchmark::State& state) {
  const std::string& bytes = Bytes();
  for (auto _ : state) {
    // Declared inside the loop, so freeing the links counts in the time.
    const BacklinkList list = ReadBacklinkList(bytes);
    if (list.links.size() != kExportRows) throw std::logic_error("the export lost links");
    benchmark::DoNotOptimize(list.links.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_ReadAhrefsExportIntoRows(benchmark::State& state) {
  const std::string& bytes = Bytes();
  for (auto _ : state) {
    // Held by pointer, like the claims, so that both can be freed while the clock is paused.
    auto table = std::make_unique<ResultsTable>();
    table->ResetToPlaceholder();
    auto claims = std::make_unique<LinkClaims>();
    // The list is parsed here again, so the time includes the reading too. The row count takes in
    // the header: 100,000 links make 100,001 rows.
    if (!AddListRows(*table, "", ReadBacklinkList(bytes), *claims) ||
        table->RowCount() != kExportRows + 1)
      throw std::logic_error("the table did not get every link");
    benchmark::DoNotOptimize(table.get());
    state.PauseTiming();  // freeing the rows is not part of reading the export
    table.reset();
    claims.reset();
    state.ResumeTiming();
  }
}

BENCHMARK(BM_ReadAhrefsExport)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAhrefsExportIntoRows)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
