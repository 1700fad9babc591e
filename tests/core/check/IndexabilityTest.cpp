// Which addresses name the same page, and the canonical a Link header names.
#include "core/check/Indexability.h"

#include <gtest/gtest.h>

#include <string>

namespace corvenna {
namespace {

// One pair of addresses and whether they should compare equal. Both must be parseable, since the
// test stops at a pair where either gives no comparable address.
struct SamePageCase {
  const char* name;
  std::string a;
  std::string b;
  bool same;
};

class SamePage : public ::testing::TestWithParam<SamePageCase> {};

TEST_P(SamePage, ComparesAsSearchEnginesDo) {
  const SamePageCase& c = GetParam();
  const auto a = ComparableAddress(c.a);
  const auto b = ComparableAddress(c.b);
  // Has to be an ASSERT: the next line dereferences both optionals, which is undefined when one of
  // them is empty.
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a == *b, c.same) << *a << " / " << *b;
}

// A port is dropped only when it is the default of its own scheme: 443 goes from https, 80 does
// not. An escape is decoded only when it stands for an unreserved character, so %7E becomes "~"
// and %61 becomes "a". %2F stays, because a decoded slash would change the path's structure, but
// its hex digits compare without regard to case.
INSTANTIATE_TEST_SUITE_P(
    Addresses, SamePage,
    ::testing::Values(
        SamePageCase{"Identical", "https://a.test/p", "https://a.test/p", true},
        SamePageCase{"SchemeAndHostCase", "HTTPS://A.Test/p", "https://a.test/p", true},
        SamePageCase{"PathCaseCounts", "https://a.test/P", "https://a.test/p", false},
        SamePageCase{"DefaultPort", "https://a.test:443/p", "https://a.test/p", true},
        SamePageCase{"DefaultPortOfTheOtherScheme", "https://a.test:80/p", "https://a.test/p",
                     false},
        SamePageCase{"Fragment", "https://a.test/p#top", "https://a.test/p", true},
        SamePageCase{"UnreservedEscape", "https://a.test/%7Euser/%61", "https://a.test/~user/a",
                     true},
        SamePageCase{"ReservedEscapeKept", "https://a.test/a%2Fb", "https://a.test/a/b", false},
        SamePageCase{"EscapeCase", "https://a.test/a%2fb", "https://a.test/a%2Fb", true},
        SamePageCase{"TrailingSlash", "https://a.test/p/", "https://a.test/p", false},
        SamePageCase{"EmptyPathIsTheRoot", "https://a.test", "https://a.test/", true},
        SamePageCase{"Query", "https://a.test/p?a=1", "https://a.test/p?a=2", false},
        SamePageCase{"OtherScheme", "http://a.test/p", "https://a.test/p", false}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(Indexability, NoAddressIsNoComparableAddress) {
  EXPECT_FALSE(ComparableAddress("mailto:a@b.test"));
  // A scheme with no host after it is not enough to name a page.
  EXPECT_FALSE(ComparableAddress("http://"));
  EXPECT_FALSE(ComparableAddress(""));
}

TEST(Indexability, LinkHeaderNamesItsCanonical) {
  EXPECT_EQ(CanonicalFromLinkHeader("<https://a.test/x>; rel=\"canonical\""), "https://a.test/x");
  // Commas separate links only outside quotes and angle brackets: the one in "style, x" and the
  // one in "/x,y" both belong to their values. The first link is passed over for its rel, and the
  // second counts because canonical is one of its two rel words, in any case.
  EXPECT_EQ(CanonicalFromLinkHeader("<https://a.test/s.css>; rel=preload; as=\"style, x\", "
                                    "<https://a.test/x,y>; REL=\"alternate Canonical\""),
            "https://a.test/x,y");
  EXPECT_EQ(CanonicalFromLinkHeader("<https://a.test/x>; rel=alternate"), "");
  // Without the closing ">" the address has no end, so the entry yields nothing, the same empty
  // string as a header that names no canonical.
  EXPECT_EQ(CanonicalFromLinkHeader("<https://a.test/x; rel=canonical"), "");
  EXPECT_EQ(CanonicalFromLinkHeader(""), "");
}

TEST(Indexability, MetaNoindexComesBeforeTheHeaderAndTheCanonical) {
  // Three signals speak against the page's own address at once: the flag, the header's "noindex"
  // and the canonical "/other". The reason reported tells which of them is looked at first.
  const Indexability both = IndexabilityOfPage(true, "noindex", "/other", "", "https://a.test/p");
  EXPECT_FALSE(both.indexable);
  EXPECT_EQ(both.reason, "noindex-meta");
  // The page's own canonical wins over a Link header's.
  const Indexability own =
      IndexabilityOfPage(false, "", "/p", "<https://a.test/q>; rel=canonical", "https://a.test/p");
  EXPECT_TRUE(own.indexable);
  // A canonical that is no address names no other page.
  EXPECT_TRUE(IndexabilityOfPage(false, "", "http://[bad", "", "https://a.test/p").indexable);
}

}  // namespace
}  // namespace corvenna
