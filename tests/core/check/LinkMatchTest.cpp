// Which hrefs count as links to Your URL in each match mode.
#include <gtest/gtest.h>

#include <string>

#include "core/check/PageAnalysis.h"

namespace corvenna {
namespace {

// One href and, for each match mode, whether it counts as a link to the fixed target in the test.
// The modes are no ladder from strict to loose, so each needs its own expected value.
struct MatchCase {
  const char* name;
  std::string href;
  bool prefix;
  bool exact;
  bool host;
  bool domain;
};

class LinkMatchModes : public ::testing::TestWithParam<MatchCase> {};

TEST_P(LinkMatchModes, FindTheLinksTheyName) {
  const MatchCase& c = GetParam();
  const std::string page = "<a href=\"" + c.href + "\">x</a>";
  // The target has a subdomain, a path with a trailing slash and a two-label suffix. That makes
  // the domain example.co.uk, not co.uk, and lets each mode give a different answer.
  const std::string target = "http://www.shop.example.co.uk/a/";
  EXPECT_EQ(AnalyzePage(page, target, LinkMatch::Prefix).found, c.prefix) << "prefix";
  EXPECT_EQ(AnalyzePage(page, target, LinkMatch::Exact).found, c.exact) << "exact";
  EXPECT_EQ(AnalyzePage(page, target, LinkMatch::Host).found, c.host) << "host";
  EXPECT_EQ(AnalyzePage(page, target, LinkMatch::Domain).found, c.domain) << "domain";
}

// Prefix and exact each accept what the other refuses. "/a/b" starts with the target but is
// another page; the spelling with ":80", "/%61/" and "#top" is the same page once normalised, yet
// does not start with the target's text. Host ignores port and user. Domain takes in
// blog.example.co.uk but needs a label boundary, so badexample.co.uk fails. A relative href
// matches in none of them.
INSTANTIATE_TEST_SUITE_P(
    Hrefs, LinkMatchModes,
    ::testing::Values(
        MatchCase{"SamePage", "http://www.shop.example.co.uk/a/", true, true, true, true},
        MatchCase{"OtherScheme", "https://www.shop.example.co.uk/a/", true, true, true, true},
        MatchCase{"SchemeRelative", "//www.shop.example.co.uk/a/", true, true, true, true},
        MatchCase{"NormalisedSame", "HTTP://WWW.Shop.Example.co.uk:80/%61/#top", false, true, true,
                  true},
        MatchCase{"NoTrailingSlash", "http://www.shop.example.co.uk/a", false, false, true, true},
        MatchCase{"PageBelow", "http://www.shop.example.co.uk/a/b", true, false, true, true},
        MatchCase{"OtherPageOfHost", "http://www.shop.example.co.uk/b", false, false, true, true},
        MatchCase{"HostWithPortAndUser", "http://u:p@www.shop.example.co.uk:8080/", false, false,
                  true, true},
        MatchCase{"OtherSubdomain", "https://blog.example.co.uk/", false, false, false, true},
        MatchCase{"TheDomainItself", "https://example.co.uk", false, false, false, true},
        MatchCase{"LookAlikeDomain", "https://badexample.co.uk/", false, false, false, false},
        MatchCase{"OtherDomainOfTheSuffix", "https://other.co.uk/", false, false, false, false},
        MatchCase{"Relative", "/a/", false, false, false, false},
        MatchCase{"FtpScheme", "ftp://www.shop.example.co.uk/a/", false, false, false, false}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(LinkMatch, Names) {
  EXPECT_EQ(LinkMatchFromName("prefix"), LinkMatch::Prefix);
  EXPECT_EQ(LinkMatchFromName("exact"), LinkMatch::Exact);
  EXPECT_EQ(LinkMatchFromName("host"), LinkMatch::Host);
  EXPECT_EQ(LinkMatchFromName("domain"), LinkMatch::Domain);
  // Reading back each mode's own name keeps the two functions in step: a renamed mode has to
  // change in both.
  for (const LinkMatch match :
       {LinkMatch::Prefix, LinkMatch::Exact, LinkMatch::Host, LinkMatch::Domain})
    EXPECT_EQ(LinkMatchFromName(LinkMatchName(match)), match);
  // Names are matched with their case, and an empty name gives no mode instead of a default.
  EXPECT_FALSE(LinkMatchFromName("Domain"));
  EXPECT_FALSE(LinkMatchFromName(""));
}

}  // namespace
}  // namespace corvenna
