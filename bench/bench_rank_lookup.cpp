// Lookups in the imported ranks at the default size, 10,000,000 domains, beside a
// std::unordered_map of the same domains to the same positions: a million lookups of domains drawn
// at random from the store, and a million of domains it does not hold. The counters give what
// each takes in memory: the store's file (all of it is mapped and, after the lookups, resident)
// and the heap the map took.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/pagerank/RankStore.h"
#include "support/DomainRanksFile.h"

namespace {

using namespace corvenna;

constexpr std::uint64_t kDomains = 10'000'000;
constexpr std::size_t kLookups = 1'000'000;

// The domains asked for: hits drawn from the store, misses of the same shape that it lacks.
std::vector<std::string> Queries(bool hits) {
  std::mt19937_64 random(hits ? 20 : 21);
  std::uniform_int_distribution<std::uint64_t> pick(1, kDomains);
  std::vector<std::string> queries;
  queries.reserve(kLookups);
  for (std::size_t i = 0; i < kLookups; ++i) {
    queries.push_back(test::SyntheticDomain(hits ? pick(random) : kDomains + pick(random)));
  }
  return queries;
}

const std::vector<std::string>& HitQueries() {
  static const std::vector<std::string> queries = Queries(true);
  return queries;
}
const std::vector<std::string>& MissQueries() {
  static const std::vector<std::string> queries = Queries(false);
  return queries;
}

// Written once into the temporary folder, mapped, and removed at exit.
const RankStore& Store() {
  static const std::shared_ptr<const RankStore> store = [] {
    const char* folder = std::getenv("TMPDIR");
    const std::string path = std::string(folder != nullptr ? folder : "/tmp") +
                             "/corvenna-bench-ranks-" + std::to_string(::getpid()) + ".store";
    RankStoreBuilder builder;
    for (std::uint64_t i = 1; i <= kDomains; ++i) {
      builder.Add(test::SyntheticDomain(i), static_cast<std::uint32_t>(i));
    }
    InstallRankStore(builder, path, {"synthetic", 0, 0});
    auto opened = RankStore::Open(path);
    // The mapping outlives the name.
    ::unlink(path.c_str());
    return opened;
  }();
  return *store;
}

// Bytes the heap has handed out, small blocks and mapped ones.
std::size_t HeapBytes() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

struct HashedMap {
  std::unordered_map<std::string, std::uint32_t> map;
  std::size_t heapBytes = 0;
};

const HashedMap& Map() {
  static const std::unique_ptr<HashedMap> built = [] {
    auto hashed = std::make_unique<HashedMap>();
    const std::size_t before = HeapBytes();
    hashed->map.reserve(kDomains);
    for (std::uint64_t i = 1; i <= kDomains; ++i) {
      hashed->map.emplace(test::SyntheticDomain(i), static_cast<std::uint32_t>(i));
    }
    hashed->heapBytes = HeapBytes() - before;
    return hashed;
  }();
  return *built;
}

void BM_RankStoreLookup(benchmark::State& state) {
  const RankStore& store = Store();
  const auto& queries = state.range(0) != 0 ? HitQueries() : MissQueries();
  for (auto _ : state) {
    std::uint64_t found = 0;
    for (const std::string& domain : queries) found += store.Position(domain).value_or(0);
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kLookups));
  state.counters["bytes"] = static_cast<double>(store.FileBytes());
}

void BM_UnorderedMapLookup(benchmark::State& state) {
  const HashedMap& hashed = Map();
  const auto& queries = state.range(0) != 0 ? HitQueries() : MissQueries();
  for (auto _ : state) {
    std::uint64_t found = 0;
    for (const std::string& domain : queries) {
      const auto it = hashed.map.find(domain);
      found += it != hashed.map.end() ? it->second : 0;
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kLookups));
  state.counters["bytes"] = static_cast<double>(hashed.heapBytes);
}

// Argument 1: domains the store holds; 0: domains it does not.
BENCHMARK(BM_RankStoreLookup)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UnorderedMapLookup)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
