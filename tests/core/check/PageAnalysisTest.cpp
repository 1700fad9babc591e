/*
 * Feeds small and very large HTML strings to AnalyzePage and compares the LinkFinding it returns
 * with what each row expects. Rows are tables of plain structs: one kind checks whether the target
 * is linked, with what anchor text and whether that link passes as nofollow, another checks how
 * long texts are cut, and a third checks the list of matching links with its total. Each row
 * carries its own page, so tests share nothing but constants and can run in any order. A row's
 * name becomes part of its test's name, which is how a failure is traced back to the table.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/check/PageAnalysis.h"

using namespace std::string_literals;

namespace corvenna {
namespace {

// The target wherever a row names no other, and the one the bound and link-list tests use
// throughout. The pages spell the same address out in their own markup instead of building it from
// this constant, so changing it here means changing those literals as well; otherwise rows that
// expect a match find nothing.
constexpr const char* kTarget = "http://my.site/page";

// Rows fill this aggregate by position, so a new field has to go at the end with a default. One
// placed before target would shift the values of the rows that already give a target, and would
// leave the others short of a value.
struct PageCase {
  const char* name;
  // A std::string and not a C string, so that a page can hold NUL bytes. The row
  // NulBytesInTextDropped begins with one and relies on the "s" literal suffix to keep its length;
  // built from a plain literal, that page would stop at the first NUL and be empty.
  std::string page;
  bool found;
  // The text in the form the analysis returns it: references decoded to UTF-8, blanks around it
  // removed and ASCII letters in lower case. An empty value does not by itself mean that no link
  // was found: ImageWithoutAlt expects a found link with no text.
  std::string anchor;
  // Broader than the token of that name: rows expect true for rel values ugc and sponsored too,
  // and for a link with no rel at all when the page's robots meta forbids following.
  bool nofollow;
  // Kept last and defaulted so that most rows can leave it out. Rows override it where the
  // target's own spelling is what matters, such as an https target or one with "&" in its query.
  std::string target = kTarget;
};

// Has no set-up of its own; it only ties the rows to the test body. Several tables instantiate it,
// so each needs a prefix of its own, and the names inside one table must be unique and made of
// letters, digits or underscores, since GoogleTest joins them into names such as
// Schemes/AnalyzePageTest.Analyzes/Plain.
class AnalyzePageTest : public ::testing::TestWithParam<PageCase> {};

// Uses EXPECT and not ASSERT so that one run shows every field that differs. The fields are
// compared for absent links too, which holds the analysis to returning an empty text and false
// when nothing matched. No match mode is passed, so these rows also pin the default one:
// LongerUrlIsPrefixMatch expects /page/deeper to count as a link to /page.
TEST_P(AnalyzePageTest, Analyzes) {
  const PageCase& c = GetParam();
  const LinkFinding f = AnalyzePage(c.page, c.target);
  EXPECT_EQ(f.found, c.found);
  EXPECT_EQ(f.anchorText, c.anchor);
  EXPECT_EQ(f.nofollow, c.nofollow);
}

// Which addresses count as the target. http, https and an address starting with "//" are
// interchangeable in either direction, while ftp is not. Scheme and host match in either letter
// case. Where several links match, position in the page decides, not scheme or quoting: in
// EarliestSchemeWins the "//" link comes before the exact http one, so "first" is expected. A
// target with "&" matches both a raw "&" and "&amp;" in the page, because the href is compared
// after decoding.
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
        PageCase{"BlanksAroundEquals", "<A HREF = \"http://my.site/page\">x</A>", true, "x", false},
        PageCase{"OtherSchemeIsNoMatch", "<a href=\"ftp://my.site/page\">x</a>", false, "", false},
        PageCase{"LongerUrlIsPrefixMatch", "<a href=\"http://my.site/page/deeper\">Deep</a>", true,
                 "deep", false},
        PageCase{"AmpersandSearchedEscaped", "<a href=\"http://a.b/?x=1&amp;y=2\">E</a>", true, "e",
                 false, "http://a.b/?x=1&y=2"},
        PageCase{"RawAmpersandInPage", "<a href=\"http://a.b/?x=1&y=2\">E</a>", true, "e", false,
                 "http://a.b/?x=1&y=2"},
        PageCase{"TwoLinksFirstWins",
                 "<a href=\"http://my.site/page\" rel=\"nofollow\">One</a> "
                 "<a href=\"http://my.site/page\">Two</a>",
                 true, "one", true},
        PageCase{"SingleQuotes", "<a href='http://my.site/page'>Single</a>", true, "single", false},
        PageCase{"EarlierSingleQuotedWins",
                 "<a href='http://my.site/page'>Single</a><a href=\"//my.site/page\">Double</a>",
                 true, "single", false}),
    [](const auto& row) { return std::string(row.param.name); });

// How rel is read. Its value is split at blanks and whole tokens are compared without regard to
// case: 'noopener  NoFollow', with two blanks, counts, while "nofollowing" does not. The word must
// stand in the rel of the matching tag itself, so the same letters in the URL, in a title or in
// the next link's rel change nothing. QuotedGreaterThanInsideTag guards the tag's end: if the ">"
// in title="a>b" closed the tag, the href and rel after it would be lost.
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
        PageCase{"HrefOutsideAnyTagIsText",
                 "<p>see href=\"http://my.site/page\" rel=nofollow> here", false, "", false}),
    [](const auto& row) { return std::string(row.param.name); });

// How the anchor text is gathered. Text of nested elements is joined, and an image's alt is a
// fallback used when there is no text, even if the image comes first. A page that ends inside the
// link's own start tag yields no link, but one that ends inside a later tag keeps the link and the
// text so far, here "keep". Lower-casing touches ASCII letters only: the bytes C3 89 of "É" must
// come back unchanged, not as C3 A9. Line breaks are trimmed at the ends yet kept between words.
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
        PageCase{"PageEndsInsideStartTag", "<a href=\"http://my.site/page\" rel=\"nofollow", false,
                 "", false},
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
        PageCase{"NulBytesInTextDropped",
                 "\0<p>\0</p><a href=\"http://my.site/page\">A\0B</a>\0"s, true, "ab", false}),
    [](const auto& row) { return std::string(row.param.name); });

// The faults of a plain text search: what a browser does not read as a link to the target.
INSTANTIATE_TEST_SUITE_P(
    NotOnThePage, AnalyzePageTest,
    ::testing::Values(
        PageCase{"LinkElementInHead",
                 "<head><link rel=\"dns-prefetch\" href=\"http://my.site/page\"><link rel=canonical "
                 "href=\"http://my.site/page\"></head><body>none</body>",
                 false, "", false},
        PageCase{"LinkElementBeforeTheLink",
                 "<link rel=preconnect href=\"http://my.site/page\"><script>x()</script>"
                 "<a href=\"http://my.site/page\" rel=nofollow>Real</a>",
                 true, "real", true},
        PageCase{"OtherHrefElements",
                 "<base href=\"http://my.site/page\"><svg><use href=\"http://my.site/page\"/></svg>",
                 false, "", false},
        PageCase{"ConditionalComment",
                 "<!--[if lt IE 9]><a href=\"http://my.site/page\">ie</a><![endif]-->", false, "",
                 false},
        PageCase{"CommentedOut", "<!-- <a href=\"http://my.site/page\">old</a> -->x", false, "",
                 false},
        PageCase{"CommentEndsOnlyAtItsEnd",
                 "<!-- a -- b --!x -> <a href=\"http://my.site/page\">in</a> --!><a "
                 "href=\"http://my.site/page\">out</a>",
                 true, "out", false},
        PageCase{"AbruptComment", "<!--><a href=\"http://my.site/page\">one</a>", true, "one",
                 false},
        PageCase{"AbruptDashComment", "<!---><a href=\"http://my.site/page\">two</a>", true, "two",
                 false},
        PageCase{"DoctypeIsNoMarkup", "<!DOCTYPE html><a href=\"http://my.site/page\">d</a>", true,
                 "d", false},
        PageCase{"ProcessingInstructionEndsAtFirstGreaterThan",
                 "<?xml <a href=\"http://my.site/page\">pi?>x</a>", false, "", false},
        PageCase{"BogusEndTagIsComment", "</ <a href=\"http://my.site/page\">x</a>", false, "",
                 false},
        PageCase{"ScriptString",
                 "<script>var s = '<a href=\"http://my.site/page\">js</a>';</script>", false, "",
                 false},
        PageCase{"ScriptEndNeedsItsName",
                 "<script>a='</scripty>'; b='<a href=\"http://my.site/page\">'</script >x", false,
                 "", false},
        PageCase{"EscapedScript",
                 "<script><!-- document.write('<script>x<\\/script>'); w('</script>');"
                 "'<a href=\"http://my.site/page\">in</a>' --></script><a "
                 "href=\"http://my.site/page\">after</a>",
                 true, "after", false},
        PageCase{"EscapedScriptEndsAtEndTag",
                 "<script><!-- x </script><a href=\"http://my.site/page\">out</a>", true, "out",
                 false},
        PageCase{"Style", "<style>/* <a href=\"http://my.site/page\">css</a> */</style>", false, "",
                 false},
        PageCase{"Template",
                 "<template><a href=\"http://my.site/page\">t</a></template><a "
                 "href=\"http://my.site/page\">real</a>",
                 true, "real", false},
        PageCase{"NestedTemplate",
                 "<template><template></template><a href=\"http://my.site/page\">t</a></template>",
                 false, "", false},
        PageCase{"Textarea",
                 "<textarea>&lt;a href=\"http://my.site/page\"&gt; <a href=\"http://my.site/page\">x"
                 "</a></textarea>",
                 false, "", false},
        PageCase{"Title", "<TITLE><a href=\"http://my.site/page\">t</a></Title>", false, "", false},
        PageCase{"Xmp", "<xmp><a href=\"http://my.site/page\">t</a></xmp>", false, "", false},
        PageCase{"Iframe", "<iframe><a href=\"http://my.site/page\">t</a></iframe>", false, "",
                 false},
        PageCase{"Noembed", "<noembed><a href=\"http://my.site/page\">t</a></noembed>", false, "",
                 false},
        PageCase{"Noframes", "<noframes><a href=\"http://my.site/page\">t</a></noframes>", false,
                 "", false},
        PageCase{"Plaintext", "<plaintext></plaintext><a href=\"http://my.site/page\">t</a>", false,
                 "", false},
        PageCase{"RawTextEndsAtItsEndTag",
                 "<style>p{}</style ><a href=\"http://my.site/page\">after</a>", true, "after",
                 false},
        PageCase{"HrefOfAnotherElement",
                 "<div href=\"http://my.site/page\">x</div><abbr href=\"http://my.site/page\">y</abbr>",
                 false, "", false},
        PageCase{"FirstDuplicateAttributeWins",
                 "<a href=\"http://other.site/\" href=\"http://my.site/page\">x</a>", false, "",
                 false}),
    [](const auto& row) { return std::string(row.param.name); });

// Valid markup the text search missed, and links as their attributes read once decoded.
INSTANTIATE_TEST_SUITE_P(
    Markup, AnalyzePageTest,
    ::testing::Values(
        PageCase{"Unquoted", "<a href=https://my.site/page>min</a>", true, "min", false},
        PageCase{"UnquotedSelfClosingSlashIsInTheValue", "<a href=http://my.site/page/>x</a>", true,
                 "x", false},
        PageCase{"BlanksAroundEqualsAndLineBreaks",
                 "<A\r\nHREF\t=\r\n'http://my.site/page'\nREL = nofollow>x</A>", true, "x", true},
        PageCase{"ReferenceInHref", "<a href=\"http&#58;//my.site&#x2F;page\">r</a>", true, "r",
                 false},
        PageCase{"AmpersandTargetAndEscapedHref", "<a href=\"http://a.b/?x=1&amp;y=2\">E</a>", true,
                 "e", false, "http://a.b/?x=1&y=2"},
        PageCase{"LegacyNameBeforeEqualsStaysInHref",
                 "<a href=\"http://a.b/?x=1&copy=2\">c</a>", true, "c", false,
                 "http://a.b/?x=1&copy=2"},
        PageCase{"BlanksAroundHref", "<a href=\" \n http://my.site/page \">b</a>", true, "b",
                 false},
        PageCase{"AttributesWithoutBlanks",
                 "<a rel=\"nofollow\"href=\"http://my.site/page\"class=x>n</a>", true, "n", true},
        PageCase{"FirstRelWins", "<a href=\"http://my.site/page\" rel=noopener rel=nofollow>f</a>",
                 true, "f", false},
        PageCase{"Area", "<map><area shape=rect href=\"http://my.site/page\" alt=\"Spot &amp; Map\">"
                 "</map>", true, "spot & map", false},
        PageCase{"AreaRel", "<area href=\"http://my.site/page\" rel=\"sponsored\">", true, "",
                 true},
        PageCase{"TextContentAddsNothing",
                 "<a href=\"http://my.site/page\">One<br>Two<span> Three</span></a>", true,
                 "onetwo three", false},
        PageCase{"ScriptTextIsContent",
                 "<a href=\"http://my.site/page\">A<script>b&amp;</script></a>", true, "ab&amp;",
                 false},
        PageCase{"ImageAltWhenNoText",
                 "<a href=\"http://my.site/page\"><b> </b><IMG alt='&eacute;t&eacute;'></a>", true,
                 "\xC3\xA9t\xC3\xA9", false},
        PageCase{"CommentInsideLinkIsNoText",
                 "<a href=\"http://my.site/page\">a<!-- b -->c</a>", true, "ac", false},
        PageCase{"LinkEndsWithElementItSitsIn",
                 "<div><a href=\"http://my.site/page\">in</div>out</a>", true, "in", false},
        PageCase{"NestedSameElementsKeepLinkOpen",
                 "<a href=\"http://my.site/page\"><div><div>a</div>b</div>c</a>d", true, "abc",
                 false},
        PageCase{"UnclosedLinkEndsWithItsParagraph",
                 "<p><a href=\"http://my.site/page\">One<p>Two</p><div>Three</div>", true, "one",
                 false},
        PageCase{"BlockInLinkOutsideParagraph",
                 "<p>a</p><a href=\"http://my.site/page\">One<div>Two</div></a>", true, "onetwo",
                 false},
        PageCase{"SelfClosingSlashDoesNotClose", "<a href=\"http://my.site/page\"/>x</a>", true,
                 "x", false}),
    [](const auto& row) { return std::string(row.param.name); });

// Character references in the anchor text, as a browser shows them.
INSTANTIATE_TEST_SUITE_P(
    References, AnalyzePageTest,
    ::testing::Values(
        PageCase{"Named",
                 "<a href=\"http://my.site/page\">It&rsquo;s &mdash; more&hellip; &eacute;t&eacute; "
                 "&copy;</a>",
                 true,
                 "it\xE2\x80\x99s \xE2\x80\x94 more\xE2\x80\xA6 \xC3\xA9t\xC3\xA9 \xC2\xA9", false},
        PageCase{"NbspIsPlainSpace", "<a href=\"http://my.site/page\">&nbsp;a&nbsp;b&nbsp</a>", true,
                 "a b", false},
        PageCase{"Windows1252Numeric", "<a href=\"http://my.site/page\">it&#146;s &#x80;</a>", true,
                 "it\xE2\x80\x99s \xE2\x82\xAC", false},
        PageCase{"LegacyNameWithoutSemicolon", "<a href=\"http://my.site/page\">&copy 2026 &ampx</a>",
                 true, "\xC2\xA9 2026 &x", false},
        PageCase{"UnknownNameStays", "<a href=\"http://my.site/page\">&rsquox; &zz;</a>", true,
                 "&rsquox; &zz;", false},
        PageCase{"TwoCodePoints", "<a href=\"http://my.site/page\">&NotEqualTilde;</a>", true,
                 "\xE2\x89\x82\xCC\xB8", false}),
    [](const auto& row) { return std::string(row.param.name); });

// Where a link's text ends, as the browser's tree builder decides: each expected text is what
// Chromium's DOM held for the page.
INSTANTIATE_TEST_SUITE_P(
    TreeBuilder, AnalyzePageTest,
    ::testing::Values(
        // An end tag of no open element is ignored; one of an element around the link ends it.
        PageCase{"StrayEndTagIgnored", "<a href=http://my.site/page>one</span>two</a>", true,
                 "onetwo", false},
        PageCase{"EndOfAnElementAroundEndsIt", "<b><a href=http://my.site/page>in</b>out</a>", true,
                 "in", false},
        PageCase{"LineBreakEndTagIsABreak", "<a href=http://my.site/page>x</br>y</a>", true, "xy",
                 false},
        PageCase{"BodyEndTagEndsNothing", "<body><a href=http://my.site/page>x</body>y</a>", true,
                 "xy", false},
        // A list item, definition or button opened in the link closes the one the link sits in.
        PageCase{"ListItemInAListItem", "<ul><li><a href=http://my.site/page>x<li>y</a>z</ul>",
                 true, "x", false},
        PageCase{"ListItemThroughADiv", "<li><div><a href=http://my.site/page>x<li>y</a>", true,
                 "x", false},
        PageCase{"ClosedListItemInside", "<a href=http://my.site/page>x<li>y</li>z</a>", true,
                 "xyz", false},
        PageCase{"DefinitionInADefinition", "<dl><dd><a href=http://my.site/page>x<dd>y</a></dl>",
                 true, "x", false},
        PageCase{"ButtonInAButton",
                 "<button><a href=http://my.site/page>x<button>y</button></a>", true, "x", false},
        PageCase{"ClosedButtonInside", "<a href=http://my.site/page>x<button>y</button>z</a>", true,
                 "xyz", false},
        // A block still open at "</a>", or at the next link, is moved out with its text.
        PageCase{"OpenBlockAtTheEnd", "<a href=http://my.site/page>x<div>y</a>z", true, "x", false},
        PageCase{"OpenListItemAtTheEnd", "<a href=http://my.site/page>x<li>y</a>z", true, "x",
                 false},
        PageCase{"OpenDefinitionAtTheEnd", "<a href=http://my.site/page>x<dd>y</a>", true, "x",
                 false},
        PageCase{"ClosedBlockStays", "<a href=http://my.site/page>x<div>y</div><p>w</a>", true,
                 "xy", false},
        PageCase{"InlineInAnOpenBlock", "<a href=http://my.site/page>x<b>y<div>w</a>z", true, "xy",
                 false},
        PageCase{"OpenBlockAtTheNextLink",
                 "<a href=http://my.site/page>x<div>y<a href=http://other/>z", true, "x", false},
        PageCase{"ListClosesItsItems", "<a href=http://my.site/page>x<ul><li>y</ul>z</a>", true,
                 "xyz", false},
        PageCase{"RuleIsNoBlockToMove", "<a href=http://my.site/page>x<hr>y</a>", true, "xy",
                 false},
        // A link put directly in a table stands before it, and ends where the table goes on.
        PageCase{"LinkDirectlyInATable",
                 "<table><a href=http://my.site/page>x<tr><td>y</td></tr></table>", true, "x",
                 false},
        PageCase{"LinkDirectlyInARow",
                 "<table><tr><a href=http://my.site/page>x<td>y</td></tr></table>", true, "x",
                 false},
        PageCase{"LinkAfterACell",
                 "<table><tr><td>q</td><a href=http://my.site/page>x</td><td>y</td></tr></table>",
                 true, "x", false},
        // Outside quirks mode a table closes an open paragraph, and a link in it; in quirks mode
        // the table goes inside the paragraph. A cell is out of any paragraph's reach.
        PageCase{"TableClosesTheParagraph",
                 "<!DOCTYPE html><p><a href=http://my.site/page>x<table><tr><td>y</td></tr></table>"
                 "z</a>",
                 true, "x", false},
        PageCase{"QuirksTableInTheParagraph",
                 "<p><a href=http://my.site/page>x<table><tr><td>y</td></tr></table>z</a>", true,
                 "xyz", false},
        PageCase{"TransitionalDoctypeIsQuirks",
                 "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"><p>"
                 "<a href=http://my.site/page>x<table><tr><td>y</td></tr></table>z</a>",
                 true, "xyz", false},
        PageCase{"StrictDoctypeIsNot",
                 "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" "
                 "\"http://www.w3.org/TR/html4/strict.dtd\"><p>"
                 "<a href=http://my.site/page>x<table><tr><td>y</td></tr></table>z</a>",
                 true, "x", false},
        PageCase{"CellOutOfTheParagraph",
                 "<!DOCTYPE html><p>a<table><tr><td><a href=http://my.site/page>x<div>y</div></a>",
                 true, "xy", false},
        PageCase{"QuirksCellOutOfTheParagraph",
                 "<p>a<table><tr><td><a href=http://my.site/page>x<div>y</div></a>", true, "xy",
                 false}),
    [](const auto& row) { return std::string(row.param.name); });

// The page's robots meta rules: none of its links is followed.
INSTANTIATE_TEST_SUITE_P(
    PageRobots, AnalyzePageTest,
    ::testing::Values(
        PageCase{"MetaNofollow",
                 "<meta name=\"robots\" content=\"noindex, nofollow\"><a href=\"http://my.site/page\">"
                 "t</a>",
                 true, "t", true},
        PageCase{"MetaNone", "<META NAME=Robots CONTENT=\"NONE\"><a href=\"http://my.site/page\">t</a>",
                 true, "t", true},
        PageCase{"MetaGooglebot",
                 "<a href=\"http://my.site/page\">t</a><meta name=googlebot content=nofollow>", true,
                 "t", true},
        PageCase{"MetaForOtherRobot",
                 "<meta name=\"bingbot\" content=\"nofollow\"><a href=\"http://my.site/page\">t</a>",
                 true, "t", false},
        PageCase{"MetaIndexFollow",
                 "<meta name=\"robots\" content=\"index, follow\"><a href=\"http://my.site/page\">t</a>",
                 true, "t", false},
        PageCase{"MetaInTemplate",
                 "<template><meta name=robots content=nofollow></template><a "
                 "href=\"http://my.site/page\">t</a>",
                 true, "t", false}),
    [](const auto& row) { return std::string(row.param.name); });

// Hostile pages: near-matches, a comment that ends only at the last "-->", deep nesting, templates
// and a tag the page ends inside must each cost one pass.
TEST(AnalyzePage, HostilePageFinishesQuickly) {
  // The address here lacks the last letter of the target, so the link is a near-match. The "<!--"
  // of the first piece opens a comment, and since "-- ->" does not close it, the other 199,999
  // pieces lie inside that comment too. Together they make about 9.4 million bytes, so a scan that
  // looked for the end again from each "<!--" would grow with the square of the page.
  std::string comments;
  for (int i = 0; i < 200000; ++i) comments += "<a href=\"http://my.site/pag\"><!-- -- -><script>";
  // Closes the single long comment and then gives the one real match, so finding "end" proves that
  // the analysis got through the whole comment and resumed reading markup right after it.
  comments += "--><a href=\"http://my.site/page\">end";
  // Here the match comes first and the load follows inside the still open link. Each repeat opens
  // another template within the last, and the links and "x" texts in them must not count, so the
  // anchor text stays "end" however deep the nesting goes.
  std::string nesting = "<a href=\"http://my.site/page\">end";
  for (int i = 0; i < 200000; ++i) nesting += "<i><template><a href=\"http://my.site/page\">x";
  // The loop variable is a copy because elements of an initializer list are const, and the tail
  // below has to be appended to each page.
  for (std::string page : {comments, nesting}) {
    // Adds many open elements that are never closed, so that work done for each open element on
    // every tag would show as well. They hold no text and leave the expected anchor alone.
    for (int i = 0; i < 200000; ++i) page += "<i>";
    // The quote never closes, so the page ends inside this tag. The link before it must survive,
    // and nothing of the unfinished tag may reach its text.
    page += "<b title=\"";
    const LinkFinding f = AnalyzePage(page, kTarget);
    // These checks cover the result; the cost shows in how long the test runs, as no time is
    // measured here.
    EXPECT_TRUE(f.found);
    EXPECT_EQ(f.anchorText, "end");
  }
}

// Texts a page sends past their bounds: the anchor text is kept up to 4 KiB, cut at a character
// boundary, and says it was cut; the rel up to 2 KiB; blanks around the text take no room.
struct BoundCase {
  const char* name;
  std::string page;
  // Compared in full, so a row proves which bytes are kept and not just how many.
  std::string anchor;
  // Concerns the anchor text alone. LongRel expects false although its rel is shortened from
  // 100,000 bytes to 2,048, because its text "x" is complete.
  bool cut;
  // Just the length of the rel is checked. The default of 0 stands for a link without a rel, so
  // rows that do not deal with rel also assert that it is empty.
  std::size_t relBytes = 0;
};

// The plain TEST further down uses the same suite name without clashing: GoogleTest registers the
// rows under their prefix, as Bounds/AnchorBound, and the plain test under AnchorBound alone.
class AnchorBound : public ::testing::TestWithParam<BoundCase> {};

// Shared by the table's rows and by the large case that is built while it runs, so both are held
// to the same checks. A failure is reported at a line in here; the name of the running test tells
// which case it was.
void ExpectBoundedStart(const BoundCase& c) {
  const LinkFinding f = AnalyzePage(c.page, kTarget);
  EXPECT_TRUE(f.found);
  EXPECT_EQ(f.anchorText, c.anchor);
  EXPECT_EQ(f.anchorCut, c.cut);
  EXPECT_EQ(f.rel.size(), c.relBytes);
}

TEST_P(AnchorBound, KeepsTheBoundedStart) {
  ExpectBoundedStart(GetParam());
}

// Ends right after the start tag, leaving each case to add the text and the closing tag. It is a
// std::string so that cases can join it to other strings with "+". The address must stay in step
// with kTarget, which the helper searches for.
const std::string kOpen = "<a href=\"http://my.site/page\">";

// Built when it runs: a parameter is copied at every start of the program, which for 31 MiB cost
// each of this program's tests most of a second.
TEST(AnchorBound, KeepsTheBoundedStartOfThirtyOneMebibytes) {
  // The text is 31 << 20, or 32,505,856, bytes of which 4,096 are expected back. The temporary
  // case lives until the call returns, so passing it by reference is sound, and relBytes is left
  // at 0 because kOpen has no rel.
  ExpectBoundedStart(BoundCase{"ThirtyOneMebibytes", kOpen + std::string(31 << 20, 'x') + "</a>",
                               std::string(4096, 'x'), true});
}

// AtTheBound and OneByteOver fix the edge: 4,096 bytes fit and are not marked as cut, while 4,097
// lose one byte and are. The mark therefore means that something was dropped, not that the bound
// was reached. BlanksAroundTakeNoRoom puts a mebibyte of blanks on each side of "short"; counting
// those before it would use up the room before the word came, and counting those after it would
// wrongly set the mark. An image's alt text falls under the same bound as ordinary text.
INSTANTIATE_TEST_SUITE_P(
    Bounds, AnchorBound,
    ::testing::Values(
        BoundCase{"AtTheBound", kOpen + std::string(4096, 'x') + "</a>", std::string(4096, 'x'),
                  false},
        BoundCase{"OneByteOver", kOpen + std::string(4097, 'x') + "</a>", std::string(4096, 'x'),
                  true},
        // "é" is two bytes: the 2,049th would end past the bound, so 2,048 are kept.
        BoundCase{"CutAtACharacter",
                  kOpen + "x" +
                      [] {
                        // Makes 6,000 bytes of two-byte characters, well past the bound. The
                        // single "x" in front shifts them to odd positions, so that the bound
                        // falls in the middle of one; without it, 2,048 of them would fill 4,096
                        // bytes exactly and the boundary rule would go untested.
                        std::string e;
                        for (int i = 0; i < 3000; ++i) e += "\xC3\xA9";
                        return e;
                      }() +
                      "</a>",
                  "x" +
                      [] {
                        // With the leading "x" this is 1 + 2 * 2,047 = 4,095 bytes. One more
                        // character would end at byte 4,097, so the kept text is one byte short of
                        // the bound and does not end in half a character.
                        std::string e;
                        for (int i = 0; i < 2047; ++i) e += "\xC3\xA9";
                        return e;
                      }(),
                  true},
        BoundCase{"BlanksAroundTakeNoRoom",
                  kOpen + std::string(1 << 20, ' ') + "short" + std::string(1 << 20, '\n') + "</a>",
                  "short", false},
        BoundCase{"TextInManyRuns",
                  kOpen +
                      [] {
                        // Splits 200,000 bytes of text into runs of two bytes with an empty
                        // element after each. No run is long in itself, so the bound has to hold
                        // for the sum of the runs.
                        std::string runs;
                        for (int i = 0; i < 100000; ++i) runs += "ab<b></b>";
                        return runs;
                      }() +
                      "</a>",
                  [] {
                    // 2,048 repeats of two bytes are exactly 4,096, so the kept text fills the
                    // bound and ends on a whole pair.
                    std::string ab;
                    for (int i = 0; i < 2048; ++i) ab += "ab";
                    return ab;
                  }(),
                  true},
        BoundCase{"ImageAlt", kOpen + "<img alt=\"" + std::string(100000, 'y') + "\"></a>",
                  std::string(4096, 'y'), true},
        BoundCase{"LongRel",
                  "<a rel=\"" + std::string(100000, 'r') + "\" href=\"http://my.site/page\">x</a>",
                  "x", false, 2048}),
    [](const auto& row) { return std::string(row.param.name); });

// Every link to the target, in page order: the first is the row's own link, the others follow
// it, and a page with more links than a row keeps counts them all.
struct AllLinksCase {
  const char* name;
  std::string page;
  std::vector<PageLink> links;
  // Separate from the size of links because the two part once a page has more matches than are
  // kept: 250 matches give a count of 250 with 100 entries.
  std::size_t count;
  // Last and defaulted, so that only a row about another way of matching has to name it.
  LinkMatch match = LinkMatch::Prefix;
};

// Carries the rows to the test below, which passes each row's match mode on explicitly instead of
// relying on the default of AnalyzePage.
class AllLinks : public ::testing::TestWithParam<AllLinksCase> {};

TEST_P(AllLinks, AreKeptInPageOrder) {
  const AllLinksCase& c = GetParam();
  const LinkFinding f = AnalyzePage(c.page, kTarget, c.match);
  EXPECT_EQ(f.linkCount, c.count);
  // Must be an ASSERT: the loop below indexes f.links by the length of the expected list, so going
  // on after a mismatch could read past its end. The total is checked before it so that a wrong
  // count is still reported when the sizes differ.
  ASSERT_EQ(f.links.size(), c.links.size());
  for (std::size_t i = 0; i < c.links.size(); ++i) {
    // The index is streamed into the message because all entries fail at the same source line, and
    // without it the link at fault could not be told.
    EXPECT_EQ(f.links[i].href, c.links[i].href) << i;
    EXPECT_EQ(f.links[i].anchorText, c.links[i].anchorText) << i;
    EXPECT_EQ(f.links[i].rel, c.links[i].rel) << i;
  }
  // The finding's own anchor text and rel have to mirror the first entry of the list. The guard
  // keeps the row with no links from reading an element that does not exist.
  if (!c.links.empty()) {
    EXPECT_EQ(f.anchorText, c.links[0].anchorText);
    EXPECT_EQ(f.rel, c.links[0].rel);
  }
}

// Builds n links whose addresses continue the target with "/0", "/1" and so on, so they match by
// prefix. The number in both address and text makes each link distinct, which lets a lost,
// repeated or reordered entry show. For i = 7 the address ends in /page/7 and the text is L7.
std::string ManyLinks(int n) {
  std::string page;
  for (int i = 0; i < n; ++i)
    page +=
        "<a href=\"http://my.site/page/" + std::to_string(i) + "\">L" + std::to_string(i) + "</a>";
  return page;
}

// The expected counterpart of ManyLinks, to be changed together with it. The texts use a small "l"
// where the page has "L", since anchor text comes back in lower case, and rel is empty because
// those tags have none. Its n is the number kept, not the number on the page: the row pairs
// ManyLinks(250) with FirstOfManyLinks(100), entries 0 to 99.
std::vector<PageLink> FirstOfManyLinks(int n) {
  std::vector<PageLink> links;
  for (int i = 0; i < n; ++i)
    links.push_back({"http://my.site/page/" + std::to_string(i), "l" + std::to_string(i), ""});
  return links;
}

// Beyond order and count, the rows fix where one link stops and the next begins. In
// OtherSiteBetween the first link is never closed; the link to the other site ends it, so its text
// is "a", and that other link is neither listed nor counted. OtherPagesOfTheHost matches by host:
// the target's path no longer matters, and an https address with port 8080 still belongs to
// my.site, while other.site does not.
INSTANTIATE_TEST_SUITE_P(
    Links, AllLinks,
    ::testing::Values(
        AllLinksCase{"None", "<a href=\"http://other.site/\">x</a>", {}, 0},
        AllLinksCase{"One",
                     "<a href=\"http://my.site/page\" rel=ugc> One </a>",
                     {{"http://my.site/page", "one", "ugc"}},
                     1},
        AllLinksCase{
            "Two",
            "<p><a href=\"//my.site/page?a=1&amp;b=2\">One</a>"
            "<div><a href=\" HTTPS://MY.SITE/page\" rel=\"nofollow\"><img alt=Two></a>",
            {{"//my.site/page?a=1&b=2", "one", ""}, {"HTTPS://MY.SITE/page", "two", "nofollow"}},
            2},
        AllLinksCase{"OtherSiteBetween",
                     "<a href=\"http://my.site/page\">a<a href=\"http://other.site/\">b</a>"
                     "<a href=\"http://my.site/page/2\">c</a>",
                     {{"http://my.site/page", "a", ""}, {"http://my.site/page/2", "c", ""}},
                     2},
        // An area inside an open link is a link of its own; the open link's text goes on.
        AllLinksCase{"AreaInsideLink",
                     "<a href=\"http://my.site/page\">one <area href=\"http://my.site/page\" "
                     "alt=Map>two</a>",
                     {{"http://my.site/page", "one two", ""}, {"http://my.site/page", "map", ""}},
                     2},
        AllLinksCase{"InTemplateNotCounted",
                     "<a href=\"http://my.site/page\">a</a><template><a "
                     "href=\"http://my.site/page\">b</a></template>",
                     {{"http://my.site/page", "a", ""}},
                     1},
        AllLinksCase{"PastTheKeptOnesCounted", ManyLinks(250), FirstOfManyLinks(100), 250},
        AllLinksCase{"OtherPagesOfTheHost",
                     "<a href=\"http://my.site/\">Home</a><a href=\"http://other.site/\">x</a>"
                     "<area href=\"https://my.site:8080/shop\" alt=Shop>",
                     {{"http://my.site/", "home", ""}, {"https://my.site:8080/shop", "shop", ""}},
                     2,
                     LinkMatch::Host}),
    [](const auto& row) { return std::string(row.param.name); });

// A hostile page's links cost a bounded room: a hundred links, each text at its bound.
TEST(AllLinks, EachTextIsBounded) {
  // Built inside the test and not as a table row, as it comes to about 45 million bytes that would
  // otherwise be copied as a parameter.
  std::string page;
  // Starts with the target, so it still matches by prefix, and is 100,020 bytes long in all, far
  // over the 2,048 kept.
  const std::string longHref = "http://my.site/page/" + std::string(100000, 'h');
  for (int i = 0; i < 150; ++i)
    page += "<a rel=\"" + std::string(100000, 'r') + "\" href=\"" + longHref + "\">" +
            std::string(100000, 'x') + "</a>";
  const LinkFinding f = AnalyzePage(page, kTarget);
  // Links beyond the kept hundred are still counted, even when each of them is oversized.
  EXPECT_EQ(f.linkCount, 150u);
  // Stops the test if the list has the wrong length; with an empty list the loop below would check
  // nothing and seem to pass.
  ASSERT_EQ(f.links.size(), 100u);
  for (const PageLink& link : f.links) {
    // The bounds hold for each entry and not just the first. Together the kept texts come to at
    // most 100 * (2,048 + 4,096 + 2,048) = 819,200 bytes, whatever the size of the page.
    EXPECT_EQ(link.href.size(), 2048u);
    EXPECT_EQ(link.anchorText.size(), 4096u);
    EXPECT_EQ(link.rel.size(), 2048u);
  }
  // The mark belongs to the finding as a whole and goes with its own anchor text, that of the
  // first link, which lost all but 4,096 of its 100,000 bytes.
  EXPECT_TRUE(f.anchorCut);
}

}  // namespace
}  // namespace corvenna
