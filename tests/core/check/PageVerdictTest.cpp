// The verdict on a fetched page without a download: its charset and its robots rules.
#include <gtest/gtest.h>

#include <string>

#include "core/check/PageCheck.h"
#include "core/html/PageCharset.h"
#include "core/net/PageFetcher.h"

namespace corvenna {
namespace {

using namespace std::string_literals;

// One page and the verdict expected of it. Rows are filled by position, so the order of the fields
// matters: body, contentType and robotsTag go into the page, while anchor, nofollow and robots are
// compared with the result. The anchor is written as UTF-8 whatever charset the body uses.
struct VerdictCase {
  const char* name;
  std::string body;
  std::string contentType;
  std::string robotsTag;
  std::string anchor;
  bool nofollow = false;
  std::string robots;
};

class PageVerdictTest : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(PageVerdictTest, ReadsThePage) {
  const VerdictCase& c = GetParam();
  FetchedPage page;
  page.status = 200;
  page.body = c.body;
  page.contentType = c.contentType;
  page.robotsTag = c.robotsTag;
  const PageVerdict verdict = VerdictOnPage(page, "my.site/");
  EXPECT_EQ(verdict.outcome.kind, Outcome::Linked);
  EXPECT_EQ(verdict.link.anchorText, c.anchor);
  EXPECT_EQ(verdict.link.nofollow, c.nofollow);
  EXPECT_EQ(verdict.outcome.robots, c.robots);
}

// Left open on purpose, so that a row adds its own anchor bytes and the closing tag. The rel of
// "author" does not make a link nofollow, so a true nofollow in the rows below must come from the
// page's robots rules.
const std::string kLink = "<a href=\"http://my.site/\" rel=\"author\">";

// The anchor bytes show which decoder ran. Byte 0x93 is a control in true ISO-8859-1 but an
// opening curly quote in windows-1252, hence E2 80 9C in both of the first rows. In ISO-8859-2, B1
// and A3 become C4 85 and C5 81. After 1024 spaces the meta tag starts past the first kilobyte, so
// E9 is read as broken UTF-8 and gives one U+FFFD (EF BF BD). In the invalid UTF-8 row FF gives
// one mark, the cut-short E2 82 one, and the surrogate ED A0 80 three, one for each byte.
INSTANTIATE_TEST_SUITE_P(
    Charset, PageVerdictTest,
    ::testing::Values(
        VerdictCase{"Windows1252Header", kLink + "Caf\xE9 \x93q\x94</a>",
                    "text/html; charset=windows-1252", "", "caf\xC3\xA9 \xE2\x80\x9Cq\xE2\x80\x9D", false, ""},
        VerdictCase{"Latin1LabelReadAsWindows1252", kLink + "\x93q\x94</a>",
                    "text/html;charset=\"ISO-8859-1\"", "", "\xE2\x80\x9Cq\xE2\x80\x9D", false, ""},
        VerdictCase{"Iso88592MetaCharset",
                    "<head><meta charset=\"iso-8859-2\"></head>" + kLink + "\xB1\xA3</a>",
                    "text/html", "", "\xC4\x85\xC5\x81", false, ""},
        VerdictCase{"ShiftJisHttpEquiv",
                    "<meta http-equiv=Content-Type content=\"text/html; charset=Shift_JIS\">" + kLink +
                        "\x93\xFA\x96\x7B</a>",
                    "", "", "\xE6\x97\xA5\xE6\x9C\xAC", false, ""},
        VerdictCase{"Gb2312Meta",
                    "<!-- <meta charset=utf-8> --><meta charset=gb2312>" + kLink + "\xD6\xD0\xCE\xC4</a>",
                    "text/html", "", "\xE4\xB8\xAD\xE6\x96\x87", false, ""},
        // A lone 0x80 is the euro sign; as the second byte of a pair it is part of a character.
        VerdictCase{"GbkLoneEightyIsTheEuro", kLink + "\x80 \xD6\x80</a>",
                    "text/html; charset=gbk", "", "\xE2\x82\xAC \xE8\xAC\xA4", false, ""},
        VerdictCase{"HeaderWinsOverMeta",
                    "<meta charset=\"windows-1252\">" + kLink + "\xC3\xA9</a>",
                    "text/html; charset=utf-8", "", "\xC3\xA9", false, ""},
        VerdictCase{"MetaPastTheFirstKilobyteIgnored",
                    std::string(1024, ' ') + "<meta charset=windows-1252>" + kLink + "\xE9</a>",
                    "text/html", "", "\xEF\xBF\xBD", false, ""},
        VerdictCase{"UnknownLabelIsUtf8", "<meta charset=klingon>" + kLink + "\xC3\xA9</a>", "",
                    "", "\xC3\xA9", false, ""},
        VerdictCase{"InvalidUtf8Replaced", kLink + "a\xFF\xE2\x82z\xED\xA0\x80</a>", "", "",
                    "a\xEF\xBF\xBD\xEF\xBF\xBDz\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", false, ""},
        VerdictCase{"InvalidShiftJisReplaced", kLink + "\x93</a>", "text/html; charset=sjis", "",
                    "\xEF\xBF\xBD", false, ""},
        VerdictCase{"ByteOrderMarkDropped", "\xEF\xBB\xBF" + kLink + "x</a>", "", "", "x", false, ""}),
    [](const auto& row) { return std::string(row.param.name); });

// The robots text names where the nofollow came from, the meta tag before the header when both say
// it. NONE counts as nofollow in any case of letters, and a rule addressed to googlebot applies
// while one for otherbot does not. The date row holds colons of its own: "unavailable_after:" must
// not be taken for a robot's name, or the nofollow after the comma would be lost.
INSTANTIATE_TEST_SUITE_P(
    Robots, PageVerdictTest,
    ::testing::Values(
        VerdictCase{"HeaderNofollow", kLink + "x</a>", "", "noarchive, nofollow", "x", true,
                    "nofollow (X-Robots-Tag)"},
        VerdictCase{"HeaderNone", kLink + "x</a>", "", "NONE", "x", true, "nofollow (X-Robots-Tag)"},
        VerdictCase{"HeaderForGooglebot", kLink + "x</a>", "", "googlebot: nofollow", "x", true,
                    "nofollow (X-Robots-Tag)"},
        VerdictCase{"HeaderForOtherRobot", kLink + "x</a>", "", "otherbot: nofollow", "x", false,
                    ""},
        VerdictCase{"HeaderDate", kLink + "x</a>", "",
                    "unavailable_after: 25 Jun 2030 15:00:00 PST, nofollow", "x", true,
                    "nofollow (X-Robots-Tag)"},
        VerdictCase{"MetaAndHeader", "<meta name=robots content=nofollow>" + kLink + "x</a>", "",
                    "nofollow", "x", true, "nofollow (robots meta tag, X-Robots-Tag)"},
        VerdictCase{"Meta", "<meta name=robots content=nofollow>" + kLink + "x</a>", "", "", "x",
                    true, "nofollow (robots meta tag)"}),
    [](const auto& row) { return std::string(row.param.name); });

// A page's bytes as a browser decodes them, fetched and normalised as the checker does: a UTF-16
// mark or header label means UTF-16, so ASCII markup behind it is no link; a UTF-16 label in a
// <meta> means UTF-8; a NUL is a character of the page.
struct DecodeCase {
  const char* name;
  std::string body;
  std::string contentType;
  // Rows with false here leave the anchor empty, because the test compares the anchor text whether
  // or not a link is found.
  bool linked;
  std::string anchor;
};

// Low byte first, so "<" becomes 3C 00. The zero high byte is right for ASCII only. No byte-order
// mark is added: a row puts one in front itself or relies on the header's label.
std::string Utf16Le(std::string_view ascii) {
  std::string out;
  for (const char c : ascii) (out += c) += '\0';
  return out;
}

// The same with the high byte first, so "<" becomes 00 3C.
std::string Utf16Be(std::string_view ascii) {
  std::string out;
  for (const char c : ascii) (out += '\0') += c;
  return out;
}

class PageDecoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(PageDecoding, FindsTheLinkABrowserShows) {
  const DecodeCase& c = GetParam();
  FetchedPage page;
  page.status = 200;
  page.body = c.body;
  page.contentType = c.contentType;
  // Must run before the verdict: these rows cover the two calls together, in the order a fetched
  // page goes through them.
  NormaliseBody(page);
  const PageVerdict verdict = VerdictOnPage(page, "my.site/");
  EXPECT_EQ(verdict.link.found, c.linked);
  EXPECT_EQ(verdict.link.anchorText, c.anchor);
}

// A complete link, unlike kLink, so that it can be turned into UTF-16 as a whole.
const std::string kPlainLink = "<a href=\"http://my.site/\">x</a>";

// Behind a UTF-16 mark two ASCII bytes make one character: "<a", bytes 3C 61, is read
// little-endian as U+613C, so no tag is left to find. The same bytes sent through Utf16Le or
// Utf16Be come back as markup and the link is found. A plain "utf-16" label without a mark is read
// as little-endian. The NUL rows need the s suffix, since a bare literal turned into a std::string
// would end at its first NUL. A NUL inside the anchor does not show in its text: "a", NUL, "b"
// gives "ab".
INSTANTIATE_TEST_SUITE_P(
    Hostile, PageDecoding,
    ::testing::Values(
        DecodeCase{"LittleEndianMarkBeforeAscii", "\xFF\xFE" + kPlainLink, "text/html", false, ""},
        DecodeCase{"BigEndianMarkBeforeAscii", "\xFE\xFF" + kPlainLink, "text/html", false, ""},
        DecodeCase{"MarkWinsOverTheHeader", "\xFF\xFE" + kPlainLink, "text/html; charset=utf-8",
                   false, ""},
        DecodeCase{"HeaderLabelBeforeAscii", kPlainLink, "text/html; charset=utf-16le", false, ""},
        DecodeCase{"HeaderUtf16BeforeAscii", kPlainLink, "text/html; charset=UTF-16", false, ""},
        DecodeCase{"MetaLabelIsUtf8", "<meta charset=utf-16le>" + kPlainLink, "text/html", true,
                   "x"},
        DecodeCase{"LittleEndianPage", "\xFF\xFE" + Utf16Le("<p>\n" + kPlainLink), "", true, "x"},
        DecodeCase{"BigEndianPage", "\xFE\xFF" + Utf16Be(kPlainLink), "", true, "x"},
        DecodeCase{"LabelledLittleEndianPage", Utf16Le(kPlainLink), "text/html; charset=utf-16",
                   true, "x"},
        DecodeCase{"NulBeforeTheLink", "<p>\0</p>"s + kPlainLink, "text/html", true, "x"},
        DecodeCase{"NulFirst", "\0"s + kPlainLink, "", true, "x"},
        DecodeCase{"NulInTheAnchor", "<a href=\"http://my.site/\">a\0b</a>"s, "", true, "ab"}),
    [](const auto& row) { return std::string(row.param.name); });

// With no robots tag or header in play, the nofollow can only come from the rel, where "Sponsored"
// counts whatever its case. The rel is recorded with its entity decoded and its capitals kept. The
// unquoted href without a scheme must still match the https target.
TEST(PageVerdict, RecordsTheRel) {
  FetchedPage page;
  page.body = "<a rel=\"Sponsored &amp; paid\" href=//my.site/>x</a>";
  const PageVerdict verdict = VerdictOnPage(page, "https://my.site/");
  EXPECT_TRUE(verdict.link.nofollow);
  EXPECT_EQ(verdict.outcome.rel, "Sponsored & paid");
  EXPECT_EQ(verdict.outcome.robots, "");
}

}  // namespace
}  // namespace corvenna
