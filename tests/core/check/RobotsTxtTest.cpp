// What a robots.txt lets Google's crawler fetch, case by case.
#include "core/check/RobotsTxt.h"

#include <gtest/gtest.h>

#include <string>

namespace corvenna {
namespace {

// One robots.txt, one path asked for, and the answer expected.
struct RobotsCase {
  const char* name;
  std::string file;
  std::string path;
  bool allowed;
  // The deciding line as "Allow: " or "Disallow: " and its pattern, however the file spelled the
  // field name; empty when no rule matched and the path is allowed by default.
  std::string rule;
};

// The instantiation below registers these tests as Rules/RobotsTxt, which keeps them apart from
// the plain TEST cases named RobotsTxt; GoogleTest does not accept two fixture classes in one
// suite.
class RobotsTxt : public ::testing::TestWithParam<RobotsCase> {};

// The rule is compared as well as the answer, because a path can be allowed for the wrong reason:
// by an Allow line, or because nothing matched.
TEST_P(RobotsTxt, DecidesAsTheCrawlerDoes) {
  const RobotsCase& c = GetParam();
  const RobotsRules::Verdict verdict = RobotsRules::Parse(c.file).Check(c.path);
  EXPECT_EQ(verdict.allowed, c.allowed);
  EXPECT_EQ(verdict.rule, c.rule);
}

// Ends in a newline so that rows can put further groups before or after it. The closing slash of
// the pattern matters: "/private" itself is not covered.
const std::string kStar = "User-agent: *\nDisallow: /private/\n";

INSTANTIATE_TEST_SUITE_P(
    Rules, RobotsTxt,
    ::testing::Values(
        RobotsCase{"NoRules", "", "/a", true, ""},
        RobotsCase{"StarGroupDisallows", kStar, "/private/x", false, "Disallow: /private/"},
        RobotsCase{"StarGroupOtherPath", kStar, "/public", true, ""},
        RobotsCase{"PrefixOnly", kStar, "/private", true, ""},
        RobotsCase{"CaseOfPathCounts", kStar, "/PRIVATE/x", true, ""},
        RobotsCase{"GooglebotGroupWins", kStar + "\nUser-agent: Googlebot\nDisallow: /g\n",
                   "/private/x", true, ""},
        RobotsCase{"GooglebotGroupRule", kStar + "\nUser-agent: googlebot/2.1\nDisallow: /g\n",
                   "/gx", false, "Disallow: /g"},
        RobotsCase{"EmptyGooglebotGroupAllowsAll", "User-agent: googlebot\nDisallow:\n\n" + kStar,
                   "/private/x", true, ""},
        // User-agent lines in a row name one group, blank lines between them or not.
        RobotsCase{"AgentsAcrossABlankLine", "User-agent: googlebot\n\n" + kStar, "/private/x",
                   false, "Disallow: /private/"},
        RobotsCase{"OtherBotOnly", "User-agent: bingbot\nDisallow: /\n", "/a", true, ""},
        RobotsCase{"GooglebotNewsIsAnother", "User-agent: Googlebot-News\nDisallow: /\n", "/a",
                   true, ""},
        RobotsCase{"SharedGroup", "User-agent: bingbot\nUser-agent: googlebot\nDisallow: /s\n",
                   "/s", false, "Disallow: /s"},
        RobotsCase{"GroupsMerge",
                   "User-agent: googlebot\nDisallow: /a\n\nUser-agent: googlebot\nDisallow: /b\n",
                   "/b", false, "Disallow: /b"},
        RobotsCase{"LongestMatchWins", "User-agent: *\nDisallow: /a\nAllow: /a/b\n", "/a/b/c", true,
                   "Allow: /a/b"},
        RobotsCase{"LongerDisallowWins", "User-agent: *\nAllow: /a\nDisallow: /a/b\n", "/a/b/c",
                   false, "Disallow: /a/b"},
        RobotsCase{"AllowWinsATie", "User-agent: *\nDisallow: /a\nAllow: /a\n", "/a", true,
                   "Allow: /a"},
        RobotsCase{"Wildcard", "User-agent: *\nDisallow: /*.pdf\n", "/docs/x.pdf?v=1", false,
                   "Disallow: /*.pdf"},
        RobotsCase{"EndAnchor", "User-agent: *\nDisallow: /*.pdf$\n", "/docs/x.pdf?v=1", true, ""},
        RobotsCase{"EndAnchorMatches", "User-agent: *\nDisallow: /*.pdf$\n", "/x.pdf", false,
                   "Disallow: /*.pdf$"},
        RobotsCase{"Query", "User-agent: *\nDisallow: /*?sort=\n", "/list?sort=asc", false,
                   "Disallow: /*?sort="},
        RobotsCase{"EmptyDisallowMatchesNothing", "User-agent: *\nDisallow:\n", "/a", true, ""},
        RobotsCase{"CommentsAndBlanks",
                   "# site rules\r\n  USER-AGENT : * # all\r\nDISALLOW: /x # no\r\n", "/x", false,
                   "Disallow: /x"},
        RobotsCase{"EscapedUnreservedInRule", "User-agent: *\nDisallow: /%7Euser\n", "/~user/a",
                   false, "Disallow: /%7Euser"},
        RobotsCase{"EscapedUnreservedInPath", "User-agent: *\nDisallow: /~user\n", "/%7euser",
                   false, "Disallow: /~user"},
        RobotsCase{"NonAsciiRuleMatchesEscapedPath", "User-agent: *\nDisallow: /caf\xC3\xA9\n",
                   "/caf%c3%a9", false, "Disallow: /caf\xC3\xA9"},
        RobotsCase{"ReservedEscapeStaysEscaped", "User-agent: *\nDisallow: /a%2Fb\n", "/a/b", true,
                   ""},
        RobotsCase{"RuleBeforeAnyGroup", "Disallow: /\nUser-agent: *\nAllow: /\n", "/a", true,
                   "Allow: /"},
        RobotsCase{
            "RulesPastTheBoundDoNotCount",
            "User-agent: *\n" + std::string(RobotsRules::kMostBytes, '#') + "\nDisallow: /\n", "/a",
            true, ""}),
    [](const auto& row) { return std::string(row.param.name); });

// When the file could not be had, the rule carries a sentence in place of a line from a file, so a
// reader can tell the two apart. AllAllowed is the opposite ready-made answer.
TEST(RobotsTxt, UnavailableDisallowsEverything) {
  const RobotsRules::Verdict verdict = RobotsRules::Unavailable().Check("/");
  EXPECT_FALSE(verdict.allowed);
  EXPECT_EQ(verdict.rule, "robots.txt unavailable: all disallowed");
  EXPECT_TRUE(RobotsRules::AllAllowed().Check("/a").allowed);
}

// The path keeps its query, since rules can match on it, and drops the fragment. An address
// without a path gets "/", also in front of a bare query.
TEST(RobotsTxt, PathOfAnAddress) {
  EXPECT_EQ(RobotsPathOf("https://a.test"), "/");
  EXPECT_EQ(RobotsPathOf("https://a.test/x/y?q=1#f"), "/x/y?q=1");
  EXPECT_EQ(RobotsPathOf("https://a.test?q=1"), "/?q=1");
}

// Many stars against a long path cost their length times the path's, not more.
TEST(RobotsTxt, StarsDoNotBlowUp) {
  std::string pattern;
  for (int i = 0; i < 2000; ++i) pattern += "*a";
  // The path has 3000 letters for the pattern's 2000 stars, so each "*a" can match in a great many
  // ways and failure shows only at the "b", which the path lacks. A matcher that tried each way
  // would not finish. The bound is about 4000 times 3000, or 12 million steps. No time is
  // asserted: a slow matcher shows itself as a test that hangs.
  EXPECT_FALSE(RobotsPatternMatches(pattern + "b$", std::string(3000, 'a')));
}

}  // namespace
}  // namespace corvenna
