// The page analysis against gumbo, an independent HTML5 parser: for hand-written pages and pages
// made from a grammar, the first link to the target, its anchor text and its rel must agree with
// gumbo's tree. Where gumbo departs from the HTML standard, the standard is followed and the case
// is listed below with what each side gives.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/check/PageAnalysis.h"
#include "core/html/PageCharset.h"
#include "support/GumboLinks.h"
#include "support/LinkPages.h"

namespace corvenna {
namespace {

using test::Disagreement;
using test::GumboFirstLink;

constexpr std::string_view kTarget = "http://my.site/p";

class HandWrittenPages : public ::testing::TestWithParam<const char*> {};

TEST_P(HandWrittenPages, AgreeWithGumbo) {
  EXPECT_EQ(Disagreement(GetParam(), kTarget), "") << GetParam();
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, HandWrittenPages,
    ::testing::Values(
        "<!DOCTYPE html><html><head><link rel=dns-prefetch href=\"http://my.site/p\"><title>My "
        "site &mdash; <a href=http://my.site/p>t</a></title><script>var a = '<a "
        "href=\"http://my.site/p\">js</a>';</script><style>a[href=\"http://my.site/p\"]{}</style>"
        "</head><body><p>Links: <a href='https://my.site/p/x' rel='nofollow noopener'>My &amp; "
        "<b>Site</b>&rsquo;s</a></p></body></html>",
        "<!--[if lt IE 9]><a href=\"http://my.site/p\">ie</a><![endif]--><a HREF = "
        "//MY.SITE/p REL=ugc>Two</a>",
        "<!-- a -- b --!x -> <a href=\"http://my.site/p\">in</a> --!><a "
        "href=\"http://my.site/p\">out</a>",
        "<!--><a href=\"http://my.site/p\">one</a>", "<!---><a href=\"http://my.site/p\">two</a>",
        "<?xml <a href=\"http://my.site/p\">pi?>x</a><a href=http://my.site/p>after</a>",
        "</ <a href=\"http://my.site/p\">x</a>",
        "<script><!-- document.write('<script>x</script>'); '<a href=\"http://my.site/p\">in</a>' "
        "--></script><a href=\"http://my.site/p\">after</a>",
        "<script>a='</scripty>'; b='<a href=\"http://my.site/p\">'</script >x<a "
        "href=http://my.site/p>y</a>",
        "<template><a href=\"http://my.site/p\">t</a></template><a href=\"http://my.site/p\">real</a>",
        "<textarea>&lt;a href=\"http://my.site/p\"&gt;<a href=\"http://my.site/p\">x</a></textarea>"
        "<xmp><a href=http://my.site/p>x</a></xmp><iframe><a href=http://my.site/p>x</a></iframe>"
        "<noembed><a href=http://my.site/p>x</a></noembed><noframes><a "
        "href=http://my.site/p>x</a></noframes><a href=http://my.site/p>last</a>",
        "<plaintext></plaintext><a href=\"http://my.site/p\">t</a>",
        "<a href=\"http://other/\" href=\"http://my.site/p\">x</a><a rel=a rel=b "
        "href=http://my.site/p>y</a>",
        "<a href=\"http&#58;//my.site&#x2F;p?a=1&amp;b=2&copy=3\">refs&#146;&#x80;&notit;&zz;</a>",
        "<a href=\"http://my.site/p\">&nbsp;It&rsquo;s &mdash; &hellip; &eacute;t&eacute; &copy "
        "&NotEqualTilde;&#0;&#xD800;</a>",
        "<map><area shape=rect href=\"http://my.site/p\" alt=\"Spot &amp; Map\" rel=sponsored></map>",
        "<a href=\"http://my.site/p\"><b> </b><IMG alt='&eacute;t&eacute;'><img alt=second></a>",
        "<a href=\"http://my.site/p\">One<br>Two<span> Three</span><!-- no -->!</a>",
        "<div><a href=\"http://my.site/p\">in</div>out</a>",
        "<b><a href=\"http://my.site/p\">in</b>out</a>",
        "<a href=\"http://my.site/p\">first<a href=\"http://my.site/p\">second</a>",
        "<a href=\"http://my.site/p\"/>self</a>", "<a href=\"http://my.site/p\" rel=\"nofollow",
        "<A\r\nHREF\t=\r\n'http://my.site/p'\nREL = \"a\r\nnofollow\">x\r\ny</A>",
        "<a href=\"http://my.site/p\">A<script>b&amp;</script>c<template>d</template>e</a>",
        "<a title=\"a>b\" href=\"http://my.site/p\">t</a>", "a < b <a href=http://my.site/p>c</a>",
        "<image alt=renamed><a href=\"http://my.site/p\"><image alt=\"Image\"></a>",
        "<a href=\" \n http://my.site/p \">blanks</a>",
        "<svg><a href=\"http://my.site/p\">svg link</a></svg>",
        "<a href=\"http://my.site/p\">x\0y</a>",
        "<p><a href=http://my.site/p>x<p>y</a>", "<p>a<a href=http://my.site/p>x<div>y</div>z</a>",
        "<p>a</p><a href=http://my.site/p>x<div>y</div>z</a>",
        "<div><p>a</div><a href=http://my.site/p>x<ul><li>y</ul>z</a>",
        "<p><a href=http://my.site/p>x<span>y</span><h2>z</h2></a>"));

// Where gumbo departs from the standard, the standard wins. Two cases were found. Gumbo reads the
// number of a numeric reference into an integer that wraps past 2^32 ("&#4294967361;" gives "A");
// the standard gives U+FFFD for anything past U+10FFFF (the comparison writes longer numbers as
// 1114112 on both sides).
TEST(GumboDeparture, NumbersPastTwoToThe32AreOutOfRange) {
  EXPECT_EQ(AnalyzePage("<a href=http://my.site/p>&#4294967361;</a>", kTarget).anchorText,
            "\xEF\xBF\xBD");
  EXPECT_EQ(GumboFirstLink("<a href=http://my.site/p>&#4294967361;</a>", kTarget).anchor, "a");
}

// And gumbo turns control
// characters and noncharacters read from the page (U+0001-U+0008, U+000B, U+000E-U+001F,
// U+007F-U+009F, U+FDD0-U+FDEF, U+xFFFE/F) into U+FFFD; the standard keeps them as they are, and so
// does the analysis (the comparison replaces them in the page before either side reads it).
TEST(GumboDeparture, ControlCharactersStay) {
  const LinkFinding ours = AnalyzePage("<a href=http://my.site/p>a\x01" "b\x7F\xC2\x85" "c</a>", kTarget);
  EXPECT_EQ(ours.anchorText, "a\x01" "b\x7F\xC2\x85" "c");
  EXPECT_EQ(GumboFirstLink("<a href=http://my.site/p>a\x01" "b</a>", kTarget).anchor,
            "a\xEF\xBF\xBD" "b");
}
//
// The cases below are where the page analysis, a tokenizer without tree construction, departs from
// both: the tree builder moves or closes elements there. Each row is the page, what the analysis
// gives, and what gumbo (and a browser) gives.
struct Departure {
  const char* page;
  bool found;
  const char* anchor;
  const char* browser;
};

class TreeBuilderDepartures : public ::testing::TestWithParam<Departure> {};

TEST_P(TreeBuilderDepartures, AsDocumented) {
  const Departure& d = GetParam();
  const LinkFinding ours = AnalyzePage(d.page, kTarget);
  EXPECT_EQ(ours.found, d.found);
  EXPECT_EQ(ours.anchorText, d.anchor);
  const test::TreeLink tree = GumboFirstLink(d.page, kTarget);
  EXPECT_EQ((tree.found ? "found " : "none ") + tree.anchor, d.browser);
}

INSTANTIATE_TEST_SUITE_P(
    Listed, TreeBuilderDepartures,
    ::testing::Values(
        // In SVG and MathML, style and script are ordinary elements, not raw text.
        Departure{"<svg><style><a href=http://my.site/p>x</a></style></svg>", false, "", "found x"},
        // An end tag for an element outside the link is ignored when a block stands between.
        Departure{"<span><div><a href=http://my.site/p>x</span>y</a>", true, "x", "found xy"},
        // In quirks mode a paragraph stays open around a table, so a block after the table closes
        // it and a link in it; the analysis takes the table as the paragraph's end.
        Departure{"<p>a<table></table><a href=http://my.site/p>x<div>y</div></a>", true, "xy",
                  "found x"},
        // A list item opened in a link closes one the link sits in only up to the nearest cell;
        // the analysis does not look at what stands between.
        Departure{"<li><table><tr><td><a href=http://my.site/p>x<li>y</li>z</a>", true, "x",
                  "found xyz"}));

// Gumbo drops the start tag of a link inside <select>, as the standard did until select could
// hold any content; Chromium now keeps the link, as the analysis does.
TEST(GumboDeparture, LinkInsideSelectIsKept) {
  EXPECT_EQ(AnalyzePage("<select><a href=http://my.site/p>x</a></select>", kTarget).anchorText,
            "x");
  EXPECT_FALSE(GumboFirstLink("<select><a href=http://my.site/p>x</a></select>", kTarget).found);
}

TEST(GeneratedPages, AgreeWithGumbo) {
  std::mt19937 random(20261216);
  test::LinkPageMaker maker([&](unsigned n) { return static_cast<unsigned>(random() % n); });
  int found = 0;
  for (int k = 0; k < 20000; ++k) {
    const std::string page = maker.Page();
    const std::string why = Disagreement(page, kTarget);
    ASSERT_EQ(why, "") << "page " << k << ": " << page;
    if (AnalyzePage(page, kTarget).found) ++found;
  }
  // The grammar reaches both verdicts often.
  EXPECT_GT(found, 2000);
  EXPECT_LT(found, 18000);
}

}  // namespace
}  // namespace corvenna
