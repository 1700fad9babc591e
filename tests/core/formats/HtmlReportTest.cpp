#include "core/formats/HtmlReport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ReportMarkup.h"
#include "support/TableFixture.h"

namespace corvenna {
namespace {

using namespace std::string_literals;
using testing::MakeTable;

const std::string kStyleBlock =
    "<style>\r\n"
    ".c0 {background-color: #F0F0F0;color: #000000;font-size:8pt;font-family: Tahoma;"
    "vertical-align: top}\r\n"
    ".c1 {background-color: #FFFFFF;color: #000000;font-size:8pt;font-family: Tahoma;"
    "vertical-align: top}\r\n";

const std::string kHeaderRow =
    "<tr>\r\n"
    "<td class=\"c0\" nowrap=\"nowrap\" target=\"_blank\">No.</td>\r\n"
    "<td class=\"c0\" nowrap=\"nowrap\" target=\"_blank\">Backlink URL</td>\r\n"
    "<td class=\"c0\" nowrap=\"nowrap\" target=\"_blank\">PageRank</td>\r\n"
    "<td class=\"c0\" nowrap=\"nowrap\" target=\"_blank\">Anchor Text</td>\r\n"
    "<td class=\"c0\" nowrap=\"nowrap\" target=\"_blank\">Backlink</td>\r\n"
    "<td class=\"c0\" nowrap=\"nowrap\" target=\"_blank\">Do Follow</td>\r\n"
    "</tr>\r\n";

const std::string kTableLine =
    "<table border=\"1\" cellspacing=\"0\" cellpadding=\"0\"  width=\"100%\" "
    "target=\"_blank\">\r\n";

std::string Report(const ResultsTable& table, const HtmlReportStyle& style = {}) {
  return AddLinkTargets(WriteTableHtml(table, style));
}

// One data cell line of the finished report.
std::string Cell(const std::string& content, int cls = 1) {
  return "<td class=\"c" + std::to_string(cls) + "\" nowrap=\"nowrap\" target=\"_blank\">" +
         content + "</td>\r\n";
}

TEST(HtmlReport, WorkedExample) {
  const auto table = MakeTable(
      {{".", "http://a.test/links", "3", "<a href=\"http://t.test/\">best tools</a>", "Yes", "Yes"},
       {".", "http://b.test/", "0", "<a href=\"http://t.test/\">http://t.test/</a>", "Yes", "No"}});
  const std::string expected =
      kStyleBlock + "</style>\r\n" + kTableLine + kHeaderRow + "<tr>\r\n" + Cell("1") +
      Cell("<a href=http://a.test/links target=\"_blank\">http://a.test/links</a>") + Cell("3") +
      Cell("<a href=\"http://t.test/\" target=\"_blank\">best tools</a>") + Cell("Yes") +
      Cell("Yes") + "</tr>\r\n" + "<tr>\r\n" + Cell("2") +
      Cell("<a href=http://b.test/ target=\"_blank\">http://b.test/</a>") + Cell("0") +
      Cell("<a href=\"http://t.test/\" target=\"_blank\">http://t.test/</a>") + Cell("Yes") +
      Cell("No") + "</tr>\r\n" + "</table>\r\n\r\n";
  const std::string report = Report(table);
  EXPECT_EQ(report, expected);
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 31);
}

TEST(HtmlReport, StageOneBeforeTargets) {
  const auto table = MakeTable({{".", "http://b.test/", "", "<a href=\"http://t.test/\">x</a>"}});
  const std::string stage1 = WriteTableHtml(table, {});
  EXPECT_NE(stage1.find("<table border=\"1\" cellspacing=\"0\" cellpadding=\"0\"  "
                        "width=\"100%\">\r\n<tr>\r\n"),
            std::string::npos);
  EXPECT_NE(stage1.find("<td class=\"c1\" nowrap=\"nowrap\"><a href=http://b.test/>"
                        "http://b.test/</a></td>\r\n"),
            std::string::npos);
  EXPECT_EQ(stage1.find("target"), std::string::npos);
  EXPECT_TRUE(stage1.ends_with("</tr>\r\n</table>\r\n\r\n"));
}

TEST(HtmlReport, ClearedTableCellsAreNonBreakingSpaces) {
  ResultsTable table;
  table.ResetToPlaceholder();
  const std::string nbsp = Cell("&nbsp;");
  EXPECT_EQ(Report(table), kStyleBlock + "</style>\r\n" + kTableLine + kHeaderRow + "<tr>\r\n" +
                               nbsp + nbsp + nbsp + nbsp + nbsp + nbsp + "</tr>\r\n" +
                               "</table>\r\n\r\n");
}

struct CellCase {
  const char* name;
  std::string url;       // column 1
  std::string expected;  // its cell line in the finished report
};

class HtmlCellCases : public ::testing::TestWithParam<CellCase> {};

TEST_P(HtmlCellCases, WritesTheCell) {
  const auto table = MakeTable({{".", GetParam().url}});
  const std::string report = Report(table);
  EXPECT_NE(report.find("<td class=\"c1\" nowrap=\"nowrap\" target=\"_blank\">1</td>\r\n" +
                        GetParam().expected),
            std::string::npos)
      << report;
}

INSTANTIATE_TEST_SUITE_P(
    HtmlReport, HtmlCellCases,
    ::testing::Values(
        CellCase{"BareHostIsText", "blog.test/", Cell("blog.test/")},
        CellCase{"UpperCaseSchemeGetsNoTarget", "HTTP://A.TEST/",
                 Cell("<a href=HTTP://A.TEST/>HTTP://A.TEST/</a>")},
        CellCase{"LeadingBlanksAreQuoted", "  http://a.test/",
                 Cell("<a href=\"  http://a.test/\" target=\"_blank\">  http://a.test/</a>")},
        CellCase{"Mailto", "mailto:x@y.test", Cell("<a href=mailto:x@y.test>mailto:x@y.test</a>")},
        CellCase{"CrLfBreaksTheLine", "a\r\nb", Cell("a<br>\r\nb")},
        CellCase{"LoneCrGivesNoBreak", "a\rb", Cell("a<br>b")},
        CellCase{"LoneLfBecomesCrLf", "a\nb", Cell("a\r\nb")},
        CellCase{"OnlyBlanksIsNonBreakingSpace", " \t ", Cell("&nbsp;")},
        CellCase{"OnlyALineBreakIsNotBlank", " \r\n", Cell(" <br>\r\n")},
        CellCase{"SpecialCharactersEscaped", "a&b<c", Cell("a&amp;b&lt;c")},
        CellCase{"GreaterThanAfterAQuoteIsText", "say \"hi\">", Cell("say \"hi\"&gt;")},
        // Addresses and markup from strangers: escaped, quoted, and linked only for the schemes
        // a browser does not run.
        CellCase{"ScriptInAnAddress", "http://h.test/ok?<script>alert(1)</script>",
                 Cell("<a href=\"http://h.test/ok?&lt;script&gt;alert(1)&lt;/script&gt;\" "
                      "target=\"_blank\">"
                      "http://h.test/ok?&lt;script&gt;alert(1)&lt;/script&gt;</a>")},
        CellCase{"AttributeInAnAddress", "http://h.test/ onmouseover=alert(1)",
                 Cell("<a href=\"http://h.test/ onmouseover=alert(1)\" target=\"_blank\">"
                      "http://h.test/ onmouseover=alert(1)</a>")},
        CellCase{"QuoteInAnAddress", "http://h.test/\"x",
                 Cell("<a href=\"http://h.test/&quot;x\" target=\"_blank\">"
                      "http://h.test/&quot;x</a>")},
        CellCase{"AmpersandInAQuery", "http://a.test/?x=1&y=2",
                 Cell("<a href=http://a.test/?x=1&amp;y=2 target=\"_blank\">"
                      "http://a.test/?x=1&amp;y=2</a>")},
        CellCase{"FtpIsALink", "ftp://f.test/", Cell("<a href=ftp://f.test/>ftp://f.test/</a>")},
        CellCase{"JavascriptIsText", "javascript:alert(1)//http://x",
                 Cell("javascript:alert(1)//http://x")},
        CellCase{"JavascriptLinkMarkupIsText", "<a href=\"javascript:alert(1)\">not found</a>",
                 Cell("&lt;a href=\"javascript:alert(1)\"&gt;not found&lt;/a&gt;")},
        CellCase{"ImageTagIsText", "<img src=x onerror=alert(1)>",
                 Cell("&lt;img src=x onerror=alert(1)&gt;")},
        CellCase{"OwnLinkMarkupStays", "<a href=\"http://t.test/\">x &amp; y</a>",
                 Cell("<a href=\"http://t.test/\" target=\"_blank\">x &amp; y</a>")},
        CellCase{"LinkMarkupWithATagInItsTextIsText", "<a href=\"http://t.test/\"><b>x</b></a>",
                 Cell("&lt;a href=\"http://t.test/\"&gt;&lt;b&gt;x&lt;/b&gt;&lt;/a&gt;")},
        CellCase{"TextBeginningWithHttpGivesTheTdOneTarget", "http", Cell("http")},
        // The program's own link markup is taken apart and written again from its address and
        // text, so markup hidden in either stays text.
        CellCase{
            "OwnLinkMarkupCarryingATag",
            "<a href=\"http://x/\" x=y><img src=nx.png onerror=\"document.title=1\" z=\"\">t</a>",
            Cell("<a href=\"http://x/&quot; x=y&gt;&lt;img src=nx.png "
                 "onerror=&quot;document.title=1&quot; z=&quot;\" target=\"_blank\">t</a>")},
        CellCase{"OwnLinkMarkupWithAnAmpersandInItsAddress",
                 "<a href=\"http://t.test/?a=1&b=2\">x</a>",
                 Cell("<a href=\"http://t.test/?a=1&amp;b=2\" target=\"_blank\">x</a>")},
        CellCase{"OwnLinkMarkupWithAGreaterThanInItsText", "<a href=\"http://t.test/\">a>b</a>",
                 Cell("<a href=\"http://t.test/\" target=\"_blank\">a&gt;b</a>")},
        CellCase{"AddressAfterALineBreakIsText", "\r\nhttp://a.test/",
                 Cell("<br>\r\nhttp://a.test/")},
        CellCase{"PasswordHidden", "http://al:pw@a.test/",
                 Cell("<a href=http://al:***@a.test/ target=\"_blank\">http://al:***@a.test/</a>")},
        CellCase{"PasswordWithoutSchemeHidden", "al:pw@a.test/", Cell("al:***@a.test/")},
        CellCase{"NulIsTheReplacementCharacter", "a\0b"s,
                 Cell("a\xEF\xBF\xBD"
                      "b")},
        CellCase{"NulInAnAddress", "http://a.test/\0x"s,
                 Cell("<a href=http://a.test/\xEF\xBF\xBDx target=\"_blank\">"
                      "http://a.test/\xEF\xBF\xBDx</a>")},
        CellCase{"NulInOwnLinkMarkup", "<a href=\"http://t.test/\">x\0</a>"s,
                 Cell("<a href=\"http://t.test/\" target=\"_blank\">x\xEF\xBF\xBD</a>")}),
    [](const ::testing::TestParamInfo<CellCase>& param) { return param.param.name; });

TEST(HtmlReport, SelectedRowsOtherThanTheCursorRowAreDarkened) {
  const auto table = MakeTable({{".", "a"}, {".", "b"}, {".", "c"}});
  HtmlReportStyle style;
  style.selectedRows = {1, 2};
  style.cursorRow = 1;
  const std::string report = Report(table, style);
  EXPECT_NE(report.find(".c2 {background-color: #E6E6E6;color: #000000;font-size:8pt;"
                        "font-family: Tahoma;vertical-align: top}\r\n</style>"),
            std::string::npos);
  EXPECT_NE(report.find(Cell("1", 1)), std::string::npos);
  EXPECT_NE(report.find(Cell("2", 2)), std::string::npos);
  EXPECT_NE(report.find(Cell("3", 1)), std::string::npos);
}

TEST(HtmlReport, ClassesFollowTheStyle) {
  HtmlReportStyle style;
  style.headerBackground = style.dataBackground = 0x123456;
  style.headerText = style.dataText = 0xABCDEF;
  style.fontFamily = "DejaVu Sans";
  style.fontPointSize = 10;
  style.fontBold = true;
  const std::string report = Report(MakeTable({{".", "a"}}), style);
  // Equal header and data colours give one class.
  EXPECT_TRUE(report.starts_with(
      "<style>\r\n.c0 {background-color: #123456;color: #ABCDEF;font-size:10pt;"
      "font-weight: bold;font-family: DejaVu Sans;vertical-align: top}\r\n</style>\r\n"));
  EXPECT_EQ(report.find("c1"), std::string::npos);
}

TEST(HtmlReport, OneRowTableHasNoHeaderRow) {
  auto table = MakeTable({});
  table.SetRowCount(1);
  const std::string report = Report(table);
  EXPECT_TRUE(
      report.starts_with("<style>\r\n.c0 {background-color: #FFFFFF;color: #000000;font-size:8pt;"
                         "font-family: Tahoma;vertical-align: top}\r\n</style>\r\n"));
  EXPECT_NE(report.find(Cell("No.", 0) + Cell("Backlink URL", 0)), std::string::npos);
}

TEST(HtmlReport, DarkenRoundsHalfToEven) {
  EXPECT_EQ(DarkenColour(0xFFFFFF), 0xE6E6E6u);
  EXPECT_EQ(DarkenColour(0xF0F0F0), 0xD8D8D8u);
  // 0.9 x 15 = 13.5 goes to 14, 0.9 x 5 = 4.5 goes to 4.
  EXPECT_EQ(DarkenColour(0x000F05), 0x000E04u);
}

TEST(WriteHtmlReport, ANulInACellDoesNotEndTheReport) {
  const auto table = MakeTable({{".", "a"}, {".", "http://a.test/\0x"s}, {".", "c"}});
  const std::string report = WriteHtmlReport(table, {});
  EXPECT_TRUE(report.ends_with(Cell("3", 1) + Cell("c") + Cell("&nbsp;") + Cell("&nbsp;") +
                               Cell("&nbsp;") + Cell("&nbsp;") + "</tr>\r\n</table>\r\n\r\n"))
      << report;
  EXPECT_EQ(testing::ReportMarkupCheck::ForeignMarkupIn(report, 4), "");
}

// Hostile texts, each put into every place a cell can be: the header row, the address column, the
// anchor column and a column beyond the six; the report read back holds only its own markup.
const std::vector<std::string> kHostileCells = {
    "<a href=\"http://x/\" x=y><img src=nx.png onerror=\"document.title=1\" z=\"\">t</a>",
    "<a href=\"http://x/\">t</a><script>alert(1)</script><a href=\"http://x/\">u</a>",
    "<a href=\"http://x/\" onclick=\"alert(1)\">t</a>",
    "<a href=\"http://x/\"><!--</a>",
    "<a href=\"http://x/\">\0<script>alert(1)</script></a>"s,
    "<a href=\"javascript:alert(1)\">t</a>",
    "<a href=\" \tjavascript:alert(1)//http://x/\">t</a>",
    "<a href=\"http://x/\r\n<img src=x onerror=alert(1)>\">t</a>",
    // A line break before "http" in the target: the link target added to the "<br>" it became
    // ended the href.
    "<a href=\"http://x/\rhttp\">t</a>",
    "http://x/\"><img src=x onerror=alert(1)>",
    "http://x/ onmouseover=alert(1) \">http",
    "x\0<script>alert(1)</script>"s,
    "</td></tr></table><script>alert(1)</script>",
    "<style>*{}</style>",
    "<!--",
    "&lt;script&gt;",
};

TEST(WriteHtmlReport, HostileCellsStayData) {
  for (const std::string& cell : kHostileCells) {
    auto table = MakeTable({{".", cell, "", cell}, {".", "http://a.test/"}});
    table.SetColCount(7);
    table.SetCell(6, 1, cell);
    table.SetCell(2, 0, cell);
    const std::string report = WriteHtmlReport(table, {});
    EXPECT_EQ(testing::ReportMarkupCheck::ForeignMarkupIn(report, 3), "")
        << ::testing::PrintToString(cell) << "\n"
        << report;
  }
}

TEST(AddLinkTargets, RelinesAndEndsAtNul) {
  EXPECT_EQ(AddLinkTargets(std::string("a\rb\n<x y=\"1\">\0rest", 18)),
            "a\r\nb\r\n<x y=\"1\" target=\"_blank\">\r\n");
}

}  // namespace
}  // namespace corvenna
