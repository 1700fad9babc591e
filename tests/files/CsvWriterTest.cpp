/*
 * Checks the CSV text made from a ResultsTable, in project form with the markup kept and in export
 * form with the link text alone. SaveTableCsv is compared as whole output, headings and line ends
 * included. The steps of one cell are then tested apart: CellSaveText chooses the text to save,
 * StripTags removes tags, and EncodeField adds the quotes and rewrites line breaks.
 */
#include "files/CsvWriter.h"

#include <gtest/gtest.h>

#include <string>

namespace corvenna {
namespace {

// The two checked rows the format's examples use: Your URL typed as my.test.
ResultsTable CheckedTable() {
  ResultsTable table;
  table.SetRowCount(3);
  // The dot in column 0 is written as the row's number, hence the 1 and 2 in the expected files.
  // Row 0 holds the headings, so these go into rows 1 and 2.
  const char* rows[2][6] = {{".", "http://blog-a.test/links", "4",
                             "<a href=\"http://my.test\">cheap, fast</a>", "Yes", "Yes"},
                            {".", "http://blog-b.test/post", "0",
                             "<a href=\"http://my.test\">not found</a>", "No", "Yes"}};
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 6; ++c) table.SetCell(c, r + 1, rows[r][c]);
  return table;
}

TEST(SaveTableCsv, ProjectKeepsTheMarkup) {
  EXPECT_EQ(
      SaveTableCsv(CheckedTable(), true),
      "No.,Backlink URL,PageRank,Anchor Text,Backlink,Do Follow\r\n"
      "1,http://blog-a.test/links,4,\"<a href=\"\"http://my.test\"\">cheap, fast</a>\",Yes,Yes\r\n"
      "2,http://blog-b.test/post,0,\"<a href=\"\"http://my.test\"\">not found</a>\",No,Yes\r\n");
}

// Quoting is decided after the tags are gone: "cheap, fast" is still enclosed because of its
// comma, but "not found" has lost the quotes of its href and is written bare.
TEST(SaveTableCsv, ExportKeepsOnlyTheLinkText) {
  EXPECT_EQ(SaveTableCsv(CheckedTable(), false),
            "No.,Backlink URL,PageRank,Anchor Text,Backlink,Do Follow\r\n"
            "1,http://blog-a.test/links,4,\"cheap, fast\",Yes,Yes\r\n"
            "2,http://blog-b.test/post,0,not found,No,Yes\r\n");
}

TEST(SaveTableCsv, PopulatedRowAndClearedTable) {
  ResultsTable table;
  table.SetCell(0, 1, "1");
  table.SetCell(1, 1, "blog-c.test/");
  table.SetCell(3, 1, "<a href=\"http://my.test\">-</a>");
  // The heading line takes 56 characters and its CR LF two more, so 58 is where the first data row
  // starts.
  EXPECT_EQ(SaveTableCsv(table, true).substr(58),
            "1,blog-c.test/,\"\",\"<a href=\"\"http://my.test\"\">-</a>\",\"\",\"\"\r\n");
  EXPECT_EQ(SaveTableCsv(table, false).substr(58), "1,blog-c.test/,\"\",-,\"\",\"\"\r\n");

  // Clearing leaves one data row of empty cells. An empty cell is written as a pair of quotes,
  // since after an ending delimiter alone the reader would add no last field.
  table.ResetToPlaceholder();
  EXPECT_EQ(SaveTableCsv(table, true),
            "No.,Backlink URL,PageRank,Anchor Text,Backlink,Do Follow\r\n"
            "\"\",\"\",\"\",\"\",\"\",\"\"\r\n");
}

TEST(SaveTableCsv, WiderTablesWriteEveryColumn) {
  ResultsTable table;
  table.SetColCount(8);
  table.SetCell(7, 0, "Extra");
  table.SetCell(7, 1, "x");
  EXPECT_EQ(SaveTableCsv(table, true),
            "No.,Backlink URL,PageRank,Anchor Text,Backlink,Do Follow,\"\",Extra\r\n"
            "\"\",\"\",\"\",\"\",\"\",\"\",\"\",x\r\n");
}

struct FieldCase {
  const char* name;
  std::string text;
  std::string field;
};

class EncodeFieldCases : public ::testing::TestWithParam<FieldCase> {};

TEST_P(EncodeFieldCases, Encodes) {
  EXPECT_EQ(EncodeField(GetParam().text), GetParam().field);
}

// A CR LF between other text becomes 0x0B, or a bare LF if the text also holds a quote; at the
// very end of the text it stays CR LF inside the quotes. The 0x0B literals stop before the b
// because b is a hex digit and would join the escape. Leading spaces alone do not cause quoting.
INSTANTIATE_TEST_SUITE_P(
    EncodeField, EncodeFieldCases,
    ::testing::Values(
        FieldCase{"Plain", "abc", "abc"}, FieldCase{"Empty", "", "\"\""},
        FieldCase{"Comma", "a,b", "\"a,b\""},
        FieldCase{"QuoteDoubledAndEnclosed", "say \"hi\"", "\"say \"\"hi\"\"\""},
        FieldCase{"QuoteAndComma", "a,\"b\"", "\"a,\"\"b\"\"\""},
        FieldCase{"CrLfWithCommaBecomesVerticalTab", "a,\r\nb",
                  "\"a,\x0B"
                  "b\""},
        FieldCase{"CrLfInTextBecomesVerticalTab", "line\r\nbreak",
                  "\"line\x0B"
                  "break\""},
        FieldCase{"CrLfWithQuoteBecomesBareLf", "\"q\"\r\nx", "\"\"\"q\"\"\nx\""},
        // Line breaks that the old rules left bare are quoted, so reading keeps the row whole.
        FieldCase{"LoneLfQuoted", "a\nb", "\"a\nb\""},
        FieldCase{"LoneCrQuoted", "a\rb", "\"a\rb\""},
        FieldCase{"TrailingCrLfQuoted", "a\r\n", "\"a\r\n\""},
        FieldCase{"LeadingSpacesKept", "  a", "  a"}),
    [](const ::testing::TestParamInfo<FieldCase>& param) { return param.param.name; });

struct StripCase {
  const char* name;
  std::string text;
  std::string plain;
};

class StripTagsCases : public ::testing::TestWithParam<StripCase> {};

TEST_P(StripTagsCases, Strips) {
  EXPECT_EQ(StripTags(GetParam().text), GetParam().plain);
}

// Entities stay as they are, so &gt; is not decoded. The br and hr tags turn into CR LF in either
// letter case, and a less-than sign without a closing partner is kept with the text after it.
INSTANTIATE_TEST_SUITE_P(
    StripTags, StripTagsCases,
    ::testing::Values(StripCase{"Link", "<a href=\"http://x\">cheap &gt; fast</a>",
                                "cheap &gt; fast"},
                      StripCase{"GreaterThanOutsideTags", "<a href=\"x\">a > b</a>", "a > b"},
                      StripCase{"BreaksBecomeCrLf", "a<br>b<HR>c", "a\r\nb\r\nc"},
                      StripCase{"UnclosedTagKeepsTheRest", "a<b>c<d", "ac<d"}),
    [](const ::testing::TestParamInfo<StripCase>& param) { return param.param.name; });

TEST(CellSaveText, RulesForMarkupRichTextAndRowNumbers) {
  ResultsTable table;
  table.SetRowCount(5);
  table.SetCell(0, 1, ".");
  table.SetCell(3, 1, "<b>bold</b>");
  table.SetCell(3, 2, "=<b>formula</b>");
  table.SetCell(3, 3, "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Hello\\par World}");
  table.SetCell(3, 4, "a < b");
  // The arguments after the table are column, row and whether markup is kept. Export drops tags,
  // except in a text that starts with an equals sign. RTF is turned into plain text even when
  // markup is kept, with \par giving CR LF.
  EXPECT_EQ(CellSaveText(table, 0, 1, false), "1");
  EXPECT_EQ(CellSaveText(table, 3, 1, true), "<b>bold</b>");
  EXPECT_EQ(CellSaveText(table, 3, 1, false), "bold");
  EXPECT_EQ(CellSaveText(table, 3, 2, false), "=<b>formula</b>");
  EXPECT_EQ(CellSaveText(table, 3, 3, true), "Hello\r\nWorld");
  EXPECT_EQ(CellSaveText(table, 3, 4, false), "a < b");
}

}  // namespace
}  // namespace corvenna
