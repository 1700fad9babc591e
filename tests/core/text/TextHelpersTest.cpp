#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/text/TextHelpers.h"
#include "core/text/TextSearch.h"

using namespace std::string_literals;

namespace corvenna {
namespace {

struct PosCase {
  const char* name;
  std::string needle;
  std::string haystack;
  bool caseSensitive;
  std::size_t start;
  std::size_t expected;
};

class TextPosTest : public ::testing::TestWithParam<PosCase> {};

TEST_P(TextPosTest, FindsLeftmostMatch) {
  const PosCase& c = GetParam();
  EXPECT_EQ(TextPos(c.needle, c.haystack, c.caseSensitive, c.start), c.expected);
}

// Long haystacks push matches past the 16-byte blocks into the scalar tail and across blocks.
const std::string kLong = std::string(40, 'x') + "HrEf=\"Http://A.b/" + std::string(7, 'y');

INSTANTIATE_TEST_SUITE_P(
    Cases, TextPosTest,
    ::testing::Values(
        PosCase{"FoldedMatch", "ab", "xAB", false, 1, 2},
        PosCase{"SensitiveMiss", "ab", "xAB", true, 1, 0},
        PosCase{"SensitiveHit", "AB", "xAB", true, 1, 2},
        PosCase{"OneByteAtLastPosition", "c", "abc", false, 3, 3},
        PosCase{"StartBeyondEnd", "c", "abc", false, 4, 0},
        PosCase{"EmptyNeedle", "", "abc", false, 1, 0},
        PosCase{"NeedleLongerThanHaystack", "abcd", "abc", false, 1, 0},
        PosCase{"NeedleLongerThanRest", "abc", "abcab", false, 4, 0},
        PosCase{"StartSkipsEarlierMatch", "ab", "abxab", false, 2, 4},
        PosCase{"WholeHaystack", "abc", "ABC", false, 1, 1},
        PosCase{"HighBytesAreNotFolded", "\xC3\xA9", "x\xC3\x89\xC3\xA9", false, 1, 4},
        PosCase{"OnlyAsciiLettersFold", "@[", "`{@[", false, 1, 3},
        PosCase{"NulBytesInHaystack", "b\0c"s, "a\0b\0c"s, false, 1, 3},
        PosCase{"MatchInScalarTail", "http://a.b/", kLong, false, 1, 47},
        PosCase{"MatchAcrossBlocks", "href=\"http://a.b/", kLong, false, 1, 41},
        PosCase{"MatchFromStartInsideBlock", "y", kLong, false, 60, 60},
        PosCase{"NearMissesBeforeMatch", "abcd", std::string(33, 'a') + "abcabcdx", false, 1, 37},
        PosCase{"NoMatchInLongText", "href=\"https", kLong, false, 1, 0}),
    [](const auto& row) { return std::string(row.param.name); });

// Every position and letter case of a short needle in haystacks of every length, against a
// plain scan, so block edges and the tail are all crossed.
TEST(TextPos, AgreesWithPlainScanAtEveryOffset) {
  const std::string needle = "hReF=";
  for (std::size_t len = 5; len <= 70; ++len) {
    for (std::size_t at = 0; at + needle.size() <= len; ++at) {
      std::string hay(len, '=');
      hay.replace(at, 5, at % 2 ? "HREF=" : "href=");
      for (std::size_t start = 1; start <= len; ++start) {
        const std::size_t want = start <= at + 1 ? at + 1 : 0;
        ASSERT_EQ(TextPos(needle, hay, false, start), want) << len << " " << at << " " << start;
      }
    }
  }
}

struct SchemeCase {
  const char* name;
  std::string input;
  std::string expected;
};

class EnsureSchemeTest : public ::testing::TestWithParam<SchemeCase> {};

TEST_P(EnsureSchemeTest, PrefixesOnlyWithoutScheme) {
  std::string text = GetParam().input;
  EnsureScheme(text);
  EXPECT_EQ(text, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, EnsureSchemeTest,
                         ::testing::Values(SchemeCase{"Bare", "a.com/x", "http://a.com/x"},
                                           SchemeCase{"Http", "http://a", "http://a"},
                                           SchemeCase{"UpperHttps", "HTTPS://a", "HTTPS://a"},
                                           SchemeCase{"LeadingBlank", " http://a",
                                                      "http:// http://a"},
                                           SchemeCase{"Empty", "", "http://"},
                                           SchemeCase{"OtherScheme", "ftp://a", "http://ftp://a"}),
                         [](const auto& row) { return std::string(row.param.name); });

struct HrefCase {
  const char* name;
  std::string cell;
  std::string expected;
};

class ExtractHrefTest : public ::testing::TestWithParam<HrefCase> {};

TEST_P(ExtractHrefTest, Extracts) {
  EXPECT_EQ(ExtractHref(GetParam().cell), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractHrefTest,
    ::testing::Values(HrefCase{"LinkCell", "<a href=\"http://a.com/?x=1&amp;y\">x</a>",
                               "http://a.com/?x=1&amp;y"},
                      HrefCase{"NoQuote", "plain text", ""},
                      HrefCase{"UnclosedValue", "<a href=\"http://a", ""},
                      HrefCase{"UpperCaseHrefIsNotMatched", "<A HREF=\"u\">x", "EF="},
                      HrefCase{"ShortCell", "ab", ""}, HrefCase{"EmptyValue", "<a href=\"\">", ""}),
    [](const auto& row) { return std::string(row.param.name); });

struct UserInfoCase {
  const char* name;
  std::string url;
  std::string expected;
};

class WithoutUserInfoTest : public ::testing::TestWithParam<UserInfoCase> {};

TEST_P(WithoutUserInfoTest, Strips) {
  EXPECT_EQ(WithoutUserInfo(GetParam().url), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WithoutUserInfoTest,
    ::testing::Values(
        UserInfoCase{"UserAndPassword", "http://alice:S3cret@host/page", "http://host/page"},
        UserInfoCase{"UserOnly", "https://alice@host:8080/", "https://host:8080/"},
        UserInfoCase{"AtInPassword", "http://a:b@c@host", "http://host"},
        UserInfoCase{"NoScheme", "alice:pw@host/x", "host/x"},
        UserInfoCase{"AtInPathStays", "http://host/a@b?c=d@e", "http://host/a@b?c=d@e"},
        UserInfoCase{"SchemeInQueryStays", "host/?u=http://a:b@c", "host/?u=http://a:b@c"},
        UserInfoCase{"BlanksStay", " http://host/a page ", " http://host/a page "},
        UserInfoCase{"Empty", "", ""}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(TrimAndLower, UseByteRules) {
  EXPECT_EQ(Trim("\t\r\n \x01 a b \x1F\x20"), "a b");
  EXPECT_EQ(Trim(" \x7F "), "\x7F");
  EXPECT_EQ(TrimView("   "), "");
  EXPECT_EQ(LowerAscii("AbZ@[\xC3\x89"), "abz@[\xC3\x89");
}

}  // namespace
}  // namespace corvenna
