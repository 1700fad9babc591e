/*
 * Checks the HTML report in its two stages: WriteTableHtml turns the table into style classes and
 * table rows, and AddLinkTargets then adds target attributes to that text. One test compares a
 * whole report, a set of cases compares single cells after both stages, and the colour tests look
 * at the first stage alone, where the numbered classes are made.
 */
#include "files/HtmlReport.h"

#include <gtest/gtest.h>

#include <string>

namespace corvenna {
namespace {

// The closing style tag is left out, so the test that uses this adds it. Class c0 is the heading
// row and c1 the data rows.
const std::string kClasses =
    "<style>\r\n"
    ".c0 {background-color: #F0F0F0;color: #000000;font-size:8pt;font-family: "
    "Tahoma;vertical-align: top}\r\n"
    ".c1 {background-color: #FFFFFF;color: #000000;font-size:8pt;font-family: "
    "Tahoma;vertical-align: top}\r\n";

std::string Report(const ResultsTable& table, const HtmlReportStyle& style = {}) {
  return AddLinkTargets(WriteTableHtml(table, style));
}

TEST(HtmlReport, WorkedExample) {
  ResultsTable table;
  table.SetRowCount(3);
  const char* rows[2][6] = {
      {".", "http://a.test/links", "3", "<a href=\"http://t.test/\">best tools</a>", "Yes", "Yes"},
      {".", "http://b.test/", "0", "<a href=\"http://t.test/\">http://t.test/</a>", "Yes", "No"}};
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 6; ++c) table.SetCell(c, r + 1, rows[r][c]);

  const std::string td0 = "<td class=\"c0\" nowrap=\"nowrap\" target=\"_blank\">";
  const std::string td1 = "<td class=\"c1\" nowrap=\"nowrap\" target=\"_blank\">";
  const std::string expected =
      kClasses + "</style>\r\n" +
      "<table border=\"1\" cellspacing=\"0\" cellpadding=\"0\"  width=\"100%\" "
      "target=\"_blank\">\r\n"
      "<tr>\r\n" +
      td0 + "No.</td>\r\n" + td0 + "Backlink URL</td>\r\n" + td0 + "PageRank</td>\r\n" + td0 +
      "Anchor Text</td>\r\n" + td0 + "Backlink</td>\r\n" + td0 + "Do Follow</td>\r\n" +
      "</tr>\r\n<tr>\r\n" + td1 + "1</td>\r\n" + td1 +
      "<a href=http://a.test/links target=\"_blank\">http://a.test/links</a></td>\r\n" + td1 +
      "3</td>\r\n" + td1 + "<a href=\"http://t.test/\" target=\"_blank\">best tools</a></td>\r\n" +
      td1 + "Yes</td>\r\n" + td1 + "Yes</td>\r\n" + "</tr>\r\n<tr>\r\n" + td1 + "2</td>\r\n" + td1 +
      "<a href=http://b.test/ target=\"_blank\">http://b.test/</a></td>\r\n" + td1 + "0</td>\r\n" +
      td1 +
      "<a href=\"http://t.test/\" target=\"_blank\" target=\"_blank\">http://t.test/</a></td>\r\n" +
      td1 + "Yes</td>\r\n" + td1 + "No</td>\r\n" + "</tr>\r\n</table>\r\n\r\n";
  EXPECT_EQ(Report(table), expected);
}

TEST(HtmlReport, ClearedTableGivesNonBreakingSpaces) {
  ResultsTable table;
  const std::string report = Report(table);
  EXPECT_NE(report.find("<tr>\r\n" + std::string(6 * 0, ' ')), std::string::npos);
  std::size_t cells = 0;
  for (std::size_t at = report.find(">&nbsp;</td>"); at != std::string::npos;
       at = report.find(">&nbsp;</td>", at + 1))
    ++cells;
  // The six come from the one empty data row; the headings have text.
  EXPECT_EQ(cells, 6u);
}

struct CellCase {
  const char* name;
  std::string cell;
  std::string line;  // the whole cell line after both stages
};

class HtmlCellCases : public ::testing::TestWithParam<CellCase> {};

TEST_P(HtmlCellCases, WritesTheCell) {
  ResultsTable table;
  table.SetCell(1, 1, GetParam().cell);
  const std::string report = Report(table);
  // The search for the second row starts at the end of the first, which skips the headings. From
  // there, one CR LF ends the row tag's line and the next ends column 0, so column 1 starts two
  // characters later. The cell's end is looked up by its closing tag, as a cell may hold a line
  // break itself.
  const std::size_t row = report.find("<tr>", report.find("</tr>"));
  const std::size_t start = report.find("\r\n", report.find("\r\n", row) + 2) + 2;  // column 1
  const std::size_t end = report.find("</td>\r\n", start) + 5;
  EXPECT_EQ(report.substr(start, end - start), GetParam().line);
}

const std::string kTd = "<td class=\"c1\" nowrap=\"nowrap\" target=\"_blank\">";

INSTANTIATE_TEST_SUITE_P(
    HtmlReport, HtmlCellCases,
    ::testing::Values(CellCase{"BareHostIsText", "blog.test/", kTd + "blog.test/</td>"},
                      CellCase{"UpperCaseSchemeGetsNoTarget", "HTTP://A.TEST/",
                               kTd + "<a href=HTTP://A.TEST/>HTTP://A.TEST/</a></td>"},
                      CellCase{"LeadingBlanksGetNoTarget", "  http://a.test/",
                               kTd + "<a href=  http://a.test/>  http://a.test/</a></td>"},
                      CellCase{"MailtoWrapped", "mailto:me@x.test",
                               kTd + "<a href=mailto:me@x.test>mailto:me@x.test</a></td>"},
                      CellCase{"UnescapedText", "a & b < c", kTd + "a & b < c</td>"},
                      CellCase{"CrLfBecomesBreakAndNewLine", "a\r\nb", kTd + "a<br>\r\nb</td>"},
                      CellCase{"QuoteBeforeGreaterThanGetsATarget", "x\">y",
                               kTd + "x\" target=\"_blank\">y</td>"},
                      CellCase{"BlankIsNonBreakingSpace", "   ", kTd + "&nbsp;</td>"}),
    [](const ::testing::TestParamInfo<CellCase>& param) { return param.param.name; });

// Row 1 is selected and not the cursor row, so its colour loses a tenth per channel: 255 gives 230
// (E6) and 240 gives 216 (D8). Row 3 is selected too but holds the cursor, so it shares c2 with
// the plain row 2 and no c3 appears.
TEST(HtmlReport, SelectedRowsOtherThanTheCursorRowAreDarkened) {
  ResultsTable table;
  table.SetRowCount(4);
  HtmlReportStyle style;
  style.dataBackground = 0xFFF0FF;
  style.selectedRows = {1, 3};
  style.cursorRow = 3;
  const std::string report = WriteTableHtml(table, style);
  EXPECT_NE(report.find(".c1 {background-color: #E6D8E6;"), std::string::npos);
  EXPECT_NE(report.find(".c2 {background-color: #FFF0FF;"), std::string::npos);
  EXPECT_EQ(report.find(".c3"), std::string::npos);
}

// With a single row, row 0 counts as data: it gets the white data background as c0, although its
// cells still hold the heading texts.
TEST(HtmlReport, OneRowTableHasNoHeaderRow) {
  ResultsTable table;
  table.SetRowCount(1);
  const std::string report = WriteTableHtml(table, {});
  EXPECT_EQ(report.find(".c1"), std::string::npos);
  EXPECT_NE(report.find(".c0 {background-color: #FFFFFF;"), std::string::npos);
  EXPECT_NE(report.find(">No.</td>"), std::string::npos);
}

// Classes stand for distinct looks, not for kinds of row, so equal colours leave c0 alone.
TEST(HtmlReport, EqualHeaderAndWindowColoursShareOneClass) {
  ResultsTable table;
  HtmlReportStyle style;
  style.headerBackground = style.dataBackground;
  EXPECT_EQ(WriteTableHtml(table, style).find(".c1"), std::string::npos);
}

}  // namespace
}  // namespace corvenna
