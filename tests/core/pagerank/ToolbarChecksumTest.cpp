#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/pagerank/ToolbarChecksum.h"

namespace corvenna {
namespace {

struct HashCase {
  const char* name;
  std::string url;
  std::int64_t h1;
  std::int64_t h2;
  std::int64_t hash;
  std::string check;
};

class HashTest : public ::testing::TestWithParam<HashCase> {};

TEST_P(HashTest, MatchesService) {
  const HashCase& c = GetParam();
  EXPECT_EQ(TPageRankCalc::StrToNum(c.url, 5381, 33), c.h1);
  EXPECT_EQ(TPageRankCalc::StrToNum(c.url, 0, 65599), c.h2);
  EXPECT_EQ(TPageRankCalc::HashUrl(c.url), c.hash);
  EXPECT_EQ(TPageRankCalc::CheckHash(c.hash), c.check);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HashTest,
    ::testing::Values(
        // Seven digits: the odd-length rule halves the check digit.
        HashCase{"Abc", "abc", 193485963, 807794786, 8738946, "728738946"},
        HashCase{"Empty", "", 5381, 0, 4096, "774096"},
        // Ten digits: the even-length rule keeps it.
        HashCase{"Url", "http://www.example.com/", 1618557720, 4000762907, 1853242395,
                 "771853242395"},
        HashCase{"HighByte", "http://a.b/\xE9 x", 3873464574, 84677109, 3857474037, "723857474037"},
        // The last byte carries StrToNum past 2^32 - 1; only HashUrl's masks drop the surplus.
        HashCase{"SecondSumPasses2To32", "dslfaa", 4185972048, 4294967369, 4034973785,
                 "714034973785"},
        HashCase{"FirstSumReaches2To32", "glidpk", 4294967296, 3666673019, 168561931,
                 "76168561931"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(CheckHash, DigitRules) {
  EXPECT_EQ(TPageRankCalc::CheckHash(0), "700");
  EXPECT_EQ(TPageRankCalc::CheckHash(10), "7810");
  EXPECT_EQ(TPageRankCalc::CheckHash(1234567), "791234567");
  EXPECT_EQ(TPageRankCalc::CheckHash(12345678), "7612345678");
  EXPECT_EQ(TPageRankCalc::CheckHash(4294967295), "714294967295");
}

TEST(UrlEncode, EncodesAllButUnreservedBytes) {
  EXPECT_EQ(TPageRankCalc::UrlEncode(""), "");
  EXPECT_EQ(TPageRankCalc::UrlEncode("aZ09-._~"), "aZ09-._~");
  EXPECT_EQ(TPageRankCalc::UrlEncode("http://a b/?x=1&y=%2F"),
            "http%3A%2F%2Fa%20b%2F%3Fx%3D1%26y%3D%252F");
  EXPECT_EQ(TPageRankCalc::UrlEncode(std::string("\xE9\x01\x7F\0", 4)), "%E9%01%7F%00");
}

TEST(BuildQuery, ByteForByte) {
  EXPECT_EQ(TPageRankCalc::BuildQuery("abc"),
            "/tbr?client=navclient-auto&ch=728738946&features=Rank&q=info:abc&num=100&filter=0");
  EXPECT_EQ(TPageRankCalc::BuildQuery("http://www.example.com/"),
            "/tbr?client=navclient-auto&ch=771853242395&features=Rank&q=info:"
            "http%3A%2F%2Fwww.example.com%2F&num=100&filter=0");
}

}  // namespace
}  // namespace corvenna
