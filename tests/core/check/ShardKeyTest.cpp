/*
 * Checks that an address is reduced to the domain that decides its shard, that the shard follows
 * from this key by a fixed hash, and that shards come out about equal. ShardKeyOfUrl turns the
 * address into a key, and ShardOfKey turns the key and the number of shards into an index from 0
 * to one less than that number. The first two tests cover one step each; the last chains both over
 * generated addresses.
 */
#include "core/check/ShardKey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace corvenna {
namespace {

struct KeyCase {
  const char* name;
  const char* url;
  const char* key;
};

class ShardKeyCases : public ::testing::TestWithParam<KeyCase> {};

TEST_P(ShardKeyCases, KeysByRegistrableDomain) {
  EXPECT_EQ(ShardKeyOfUrl(GetParam().url), GetParam().key);
}

// "co.uk" is a public suffix, so the key takes one more label and gives "example.co.uk"; an IP
// address is kept whole. An address that cannot be parsed still gets a key, its own text without
// the outer blanks.
INSTANTIATE_TEST_SUITE_P(
    ShardKey, ShardKeyCases,
    ::testing::Values(KeyCase{"Subdomain", "http://www.shop.example.co.uk/a?b", "example.co.uk"},
                      KeyCase{"NoScheme", "  Blog.Example.com/post  ", "example.com"},
                      KeyCase{"PortAndUser", "http://user:pw@www.example.com:8080/", "example.com"},
                      KeyCase{"Backslashes", "http:\\\\www.example.com\\x", "example.com"},
                      KeyCase{"Ipv4", "http://127.0.0.5:8080/row1", "127.0.0.5"},
                      KeyCase{"Ipv6", "http://[::1]:8080/", "[::1]"},
                      KeyCase{"PublicSuffixItself", "http://co.uk/", "co.uk"},
                      KeyCase{"Internationalised",
                              "http://www.b\xC3\xBC"
                              "cher.example/",
                              "xn--bcher-kva.example"},
                      KeyCase{"Unparsable", " http://[oops]/x ", "http://[oops]/x"}),
    [](const ::testing::TestParamInfo<KeyCase>& param) { return param.param.name; });

// The shard of a key is written down for anyone to work out: the upper 32 bits of FNV-1a 64 of the
// key's bytes, modulo N. These figures were worked out apart from this code.
TEST(ShardKey, ShardIsTheDocumentedHash) {
  EXPECT_EQ(ShardOfKey("example.com", 8), 3);
  EXPECT_EQ(ShardOfKey("example.co.uk", 1000), 219);
  EXPECT_EQ(ShardOfKey("127.0.0.5", 8), 1);
  EXPECT_EQ(ShardOfKey("xn--bcher-kva.example", 8), 7);
  EXPECT_EQ(ShardOfKey("localhost", 4), 0);
  EXPECT_EQ(ShardOfKey("example.com", 1), 0);
}

// 100,000 rows drawn uniformly from 20,000 domains, among 8 shards: none holds much more than its
// share, so no machine waits on another for long.
TEST(ShardKey, RowsSpreadEvenlyOverShards) {
  constexpr int kDomains = 20000;
  constexpr int kRows = 100000;
  constexpr int kShards = 8;
  const char* suffixes[] = {"com", "net", "org", "co.uk", "de", "com.au"};
  // A fixed seed, so that repeated runs of one build draw the same rows.
  std::mt19937 random(2026);
  std::vector<std::string> domains;
  // The number in the name keeps the domains distinct; the two-part suffixes send some of them
  // through the public suffix rule.
  for (int d = 0; d < kDomains; ++d)
    domains.push_back("site" + std::to_string(d) + "." + suffixes[d % 6]);
  std::vector<int> rows(kShards, 0);
  std::uniform_int_distribution<int> pick(0, kDomains - 1);
  for (int r = 0; r < kRows; ++r) {
    const std::string url = "http://www." + domains[static_cast<std::size_t>(pick(random))] +
                            "/page" + std::to_string(r);
    ++rows[static_cast<std::size_t>(ShardOfKey(ShardKeyOfUrl(url), kShards))];
  }
  const double mean = static_cast<double>(kRows) / kShards;
  const auto [fewest, most] = std::minmax_element(rows.begin(), rows.end());
  std::printf("rows per shard:");
  for (const int n : rows) std::printf(" %d", n);
  std::printf("; mean %.0f, fewest %.3fx, most %.3fx the mean\n", mean, *fewest / mean,
              *most / mean);
  // The mean is 12,500 rows, so the fullest shard may hold 15,000. The emptiest is printed but not
  // checked, since only a full shard keeps others waiting.
  EXPECT_LE(*most, 1.2 * mean);
}

}  // namespace
}  // namespace corvenna
