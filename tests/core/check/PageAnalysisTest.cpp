#include <gtest/gtest.h>

#include <string>

#include "core/check/BacklinkCheck.h"
#include "core/check/PageAnalysis.h"

using namespace std::string_literals;

namespace corvenna {
namespace {

constexpr const char* kTarget = "http://my.site/page";

struct PageCase {
  const char* name;
  std::string page;
  bool found;
  std::string anchor;
  bool nofollow;
  std::string target = kTarget;
};

class AnalyzePageTest : public ::testing::TestWithParam<PageCase> {};

TEST_P(AnalyzePageTest, Analyzes) {
  const PageCase& c = GetParam();
  const LinkFinding f = AnalyzePage(c.page, c.target);
  EXPECT_EQ(f.found, c.found);
  EXPECT_EQ(f.anchorText, c.anchor);
  EXPECT_EQ(f.nofollow, c.nofollow);
}

INSTANTIATE_TEST_SUITE_P(
    Schemes, AnalyzePageTest,
    ::testing::Values(
        PageCase{"Plain", "<p><a href=\"http://my.site/page\">My Site</a></p>", true, "my site",
                 false},
        PageCase{"Absent", "<a href=\"http://other.site/page\">x</a>", false, "", false},
        PageCase{"EmptyPage", "", false, "", false},
        PageCase{"HttpsInPage", "<a href=\"https://my.site/page\">S</a>", true, "s", false},
        PageCase{"ProtocolRelative", "<a href=\"//my.site/page\">R</a>", true, "r", false},
        PageCase{"HttpsTargetFindsHttp", "<a href=\"http://my.site/page\">H</a>", true, "h", false,
                 "https://my.site/page"},
        PageCase{"UpperCaseHrefAndScheme", "<A HREF=\"HTTP://MY.SITE/page\">Up</A>", true, "up",
                 false},
        PageCase{"EarliestSchemeWins",
                 "<a href=\"//my.site/page\">first</a><a href=\"http://my.site/page\">second</a>",
                 true, "first", false},
        PageCase{"BlankAfterEqualsIsNoMatch", "<a href= \"http://my.site/page\">x</a>", false, "",
                 false},
        PageCase{"OtherSchemeIsNoMatch", "<a href=\"ftp://my.site/page\">x</a>", false, "", false},
        PageCase{"LongerUrlIsPrefixMatch", "<a href=\"http://my.site/page/deeper\">Deep</a>", true,
                 "deep", false},
        PageCase{"AmpersandSearchedEscaped", "<a href=\"http://a.b/?x=1&amp;y=2\">E</a>", true, "e",
                 false, "http://a.b/?x=1&y=2"},
        PageCase{"RawAmpersandInPageIsNoMatch", "<a href=\"http://a.b/?x=1&y=2\">E</a>", false, "",
                 false, "http://a.b/?x=1&y=2"},
        PageCase{"TwoLinksFirstWins",
                 "<a href=\"http://my.site/page\" rel=\"nofollow\">One</a> "
                 "<a href=\"http://my.site/page\">Two</a>",
                 true, "one", true},
        PageCase{"SingleQuotes", "<a href='http://my.site/page'>Single</a>", true, "single", false},
        PageCase{"DoubleQuotedWinsOverEarlierSingle",
                 "<a href='http://my.site/page'>Single</a><a href=\"//my.site/page\">Double</a>",
                 true, "double", false}),
    [](const auto& row) { return std::string(row.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Nofollow, AnalyzePageTest,
    ::testing::Values(
        PageCase{"RelAfterHref", "<a href=\"http://my.site/page\" rel=\"nofollow\">t</a>", true,
                 "t", true},
        PageCase{"RelBeforeHref", "<a rel=\"nofollow\" href=\"http://my.site/page\">t</a>", true,
                 "t", true},
        PageCase{"TokensCaseInsensitive",
                 "<a class=x REL='noopener  NoFollow' href=\"http://my.site/page\">t</a>", true,
                 "t", true},
        PageCase{"Ugc", "<a rel=ugc href=\"http://my.site/page\">t</a>", true, "t", true},
        PageCase{"Sponsored", "<a href=\"http://my.site/page\" rel=\"sponsored\">t</a>", true, "t",
                 true},
        PageCase{"OtherRelIsFollowed", "<a href=\"http://my.site/page\" rel=\"noopener\">t</a>",
                 true, "t", false},
        PageCase{"TokenMustBeWhole", "<a href=\"http://my.site/page\" rel=\"nofollowing\">t</a>",
                 true, "t", false},
        PageCase{"NofollowInUrlDoesNotCount", "<a href=\"http://my.site/page/nofollow\">t</a>",
                 true, "t", false},
        PageCase{"NofollowInOtherAttributeDoesNotCount",
                 "<a title=\"rel=nofollow\" href=\"http://my.site/page\">t</a>", true, "t", false},
        PageCase{"QuotedGreaterThanInsideTag",
                 "<a title=\"a>b\" href=\"http://my.site/page\" rel=\"nofollow\">t</a>", true, "t",
                 true},
        PageCase{"NextTagRelDoesNotCount",
                 "<a href=\"http://my.site/page\">t</a><a rel=\"nofollow\" href=\"/x\">u</a>", true,
                 "t", false},
        PageCase{"HrefOutsideAnyTag", "<p>see href=\"http://my.site/page\" rel=nofollow> here",
                 true, "here", true}),
    [](const auto& row) { return std::string(row.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Anchor, AnalyzePageTest,
    ::testing::Values(
        PageCase{"EntityDecoded", "<a href=\"http://my.site/page\">Click &amp; Go</a>", true,
                 "click & go", false},
        PageCase{"NestedSpan", "<a href=\"http://my.site/page\"><span>My <b>Site</b></span></a>",
                 true, "my site", false},
        PageCase{"ImageAlt",
                 "<a href=\"http://my.site/page\"> <img src=\"l.png\" ALT=\"Our &quot;Logo&quot;\">"
                 "</a>",
                 true, "our \"logo\"", false},
        PageCase{"TextWinsOverAlt", "<a href=\"http://my.site/page\"><img alt=\"Logo\">Text</a>",
                 true, "text", false},
        PageCase{"ImageWithoutAlt", "<a href=\"http://my.site/page\"><img src=\"l.png\"></a>", true,
                 "", false},
        PageCase{"UnclosedLinkEndsAtNextLink",
                 "<a href=\"http://my.site/page\">Open <i>one</i><a href=\"/x\">two</a>", true,
                 "open one", false},
        PageCase{"UnclosedLinkRunsToEnd", "<a href=\"http://my.site/page\">To the end", true,
                 "to the end", false},
        PageCase{"UnterminatedStartTag", "<a href=\"http://my.site/page\" rel=\"nofollow", true, "",
                 true},
        PageCase{"UnterminatedInnerTag", "<a href=\"http://my.site/page\">Keep<b class=\"x", true,
                 "keep", false},
        PageCase{"AbbrIsNotALink", "<a href=\"http://my.site/page\">An <abbr>Abbr</abbr></a>", true,
                 "an abbr", false},
        PageCase{"LessThanAsText", "<a href=\"http://my.site/page\">A < B</a>", true, "a < b",
                 false},
        PageCase{"LineBreaksInsideStay", "<a href=\"http://my.site/page\">\r\n One\r\nTwo \r\n</a>",
                 true, "one\r\ntwo", false},
        PageCase{"HighBytesKeepTheirCase",
                 "<a href=\"http://my.site/page\">\xC3\x89t\xC3\xA9 ABC</a>", true,
                 "\xC3\x89t\xC3\xA9 abc", false},
        PageCase{"NulBytesInPage", "\0<p>\0</p><a href=\"http://my.site/page\">A\0B</a>\0"s, true,
                 "a\0b"s, false}),
    [](const auto& row) { return std::string(row.param.name); });

// A hostile page: a huge run of near-matches and open tags must be analysed in one pass.
TEST(AnalyzePage, HostilePageFinishesQuickly) {
  std::string page;
  for (int i = 0; i < 200000; ++i) page += "<a href=\"http://my.site/pag<";
  page += "<a href=\"http://my.site/page\">end";
  for (int i = 0; i < 200000; ++i) page += "<b title=\"";
  const LinkFinding f = AnalyzePage(page, kTarget);
  EXPECT_TRUE(f.found);
  EXPECT_EQ(f.anchorText, "end");
}

TEST(CheckBacklink, DownloadFailureLeavesTargetUnprefixed) {
  std::string target = "my.site/page";
  std::string anchor = "stale";
  bool nofollow = true;
  // Without a scheme the fetch fails before any connection is tried.
  EXPECT_FALSE(CheckBacklink("no scheme here", target, anchor, nofollow));
  EXPECT_EQ(target, "my.site/page");
  EXPECT_EQ(anchor, "");
  EXPECT_FALSE(nofollow);
}

}  // namespace
}  // namespace corvenna
