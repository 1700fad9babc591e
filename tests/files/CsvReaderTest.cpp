/*
 * Checks how CSV text becomes a ResultsTable, from the delimiter guess through the splitting of
 * one line to the load of a whole text. DetectDelimiter and ParseLine are tested alone with tables
 * of cases, while several LoadTableCsv tests start from a table that already holds cells, so what
 * a load leaves in place shows too. The last tests send tables through SaveTableCsv and back,
 * which ties the reader's quoting and line break rules to the writer's.
 */
#include "files/CsvReader.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "files/CsvWriter.h"

namespace corvenna {
namespace {

using Cells = std::vector<std::vector<std::string>>;

// The table is addressed as (column, row), but the result is rows of columns, so a whole table
// compares against a literal laid out like the file.
Cells Stored(const ResultsTable& table) {
  Cells cells(static_cast<std::size_t>(table.RowCount()));
  for (int r = 0; r < table.RowCount(); ++r)
    for (int c = 0; c < table.ColCount(); ++c)
      cells[static_cast<std::size_t>(r)].push_back(table.StoredCell(c, r));
  return cells;
}

TEST(LoadTableCsv, ReadsTheProjectExample) {
  ResultsTable table;
  LoadTableCsv(
      "No.,Backlink URL,PageRank,Anchor Text,Backlink,Do Follow\r\n"
      "1,http://blog-a.test/links,4,\"<a href=\"\"http://my.test\"\">cheap, fast</a>\",Yes,Yes\r\n"
      "2,http://blog-b.test/post,0,\"<a href=\"\"http://my.test\"\">not found</a>\",No,Yes\r\n",
      table);
  EXPECT_EQ(Stored(table),
            (Cells{{"No.", "Backlink URL", "PageRank", "Anchor Text", "Backlink", "Do Follow"},
                   {"1", "http://blog-a.test/links", "4",
                    "<a href=\"http://my.test\">cheap, fast</a>", "Yes", "Yes"},
                   {"2", "http://blog-b.test/post", "0", "<a href=\"http://my.test\">not found</a>",
                    "No", "Yes"}}));
}

struct DelimiterCase {
  const char* name;
  std::string first;
  std::string second;
  std::optional<char> delimiter;
};

class DelimiterCases : public ::testing::TestWithParam<DelimiterCase> {};

TEST_P(DelimiterCases, Detects) {
  EXPECT_EQ(DetectDelimiter(GetParam().first, GetParam().second), GetParam().delimiter);
}

// A tie goes to the earlier candidate: in "a;b,c" and "1;2,3" semicolon and comma both occur once
// per line, and the comma wins. When counts differ between the lines, the largest one decides:
// three ampersands in the second line of ThirdPassAnotherCandidateWins beat the two commas of its
// first line.
INSTANTIATE_TEST_SUITE_P(
    DetectDelimiter, DelimiterCases,
    ::testing::Values(
        DelimiterCase{"CommaRuns", "a,b,c", "1,2,3", ','},
        DelimiterCase{"SemicolonRuns", "a;b;c", "1;2;3", ';'},
        DelimiterCase{"EarlierCandidateWinsATie", "a;b,c", "1;2,3", ','},
        // Doubled characters in the middle of a line are not runs; plain counts still agree.
        DelimiterCase{"SecondPassPlainCounts", "a;;b", "1;;2", ';'},
        DelimiterCase{"ThirdPassLargestCount", "a,b,c", "1,\"x,y\",3", ','},
        DelimiterCase{"ThirdPassAnotherCandidateWins", "a,b,c", "u?a=1&b=2&c=3&d=4,v", '&'},
        DelimiterCase{"TabIsACandidate", "a\tb", "1\t2", '\t'},
        DelimiterCase{"OneLine", "a;b", "", ';'},
        DelimiterCase{"None", "abc", "def", std::nullopt}),
    [](const ::testing::TestParamInfo<DelimiterCase>& param) { return param.param.name; });

struct ParseCase {
  const char* name;
  std::string line;
  std::vector<std::string> fields;
};

class ParseLineCases : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseLineCases, Splits) {
  EXPECT_EQ(ParseLine(GetParam().line, ','), GetParam().fields);
}

// The 0x0B literal is split because a hex escape swallows the hex digits that follow it, and b is
// one. An ending delimiter adds no field, while an empty pair of quotes does. An unclosed quote
// does not hide the delimiter, so the text after the comma is still a field of its own.
INSTANTIATE_TEST_SUITE_P(
    ParseLine, ParseLineCases,
    ::testing::Values(ParseCase{"Plain", "a,b,c", {"a", "b", "c"}},
                      ParseCase{"QuotedWithComma", "\"a,b\",c", {"a,b", "c"}},
                      ParseCase{"DoubledQuotes", "\"say \"\"hi\"\"\",x", {"say \"hi\"", "x"}},
                      ParseCase{"LastFieldQuoted", "x,\"a\"\"b\"", {"x", "a\"b"}},
                      ParseCase{"VerticalTabIsALineBreak",
                                "\"a\x0B"
                                "b\",c",
                                {"a\r\nb", "c"}},
                      ParseCase{"LeadingSpacesDroppedTrailingKept", "  a , b ", {"a ", "b "}},
                      ParseCase{"EndingDelimiterGivesNoEmptyField", "a,b,", {"a", "b"}},
                      ParseCase{"EmptyQuotedFields", "\"\",\"\"", {"", ""}},
                      ParseCase{"TextAfterClosingQuoteDropped", "\"a\"x,b", {"a", "b"}},
                      ParseCase{"UnclosedQuoteRunsToTheDelimiter", "\"a,b", {"a", "b"}}),
    [](const ::testing::TestParamInfo<ParseCase>& param) { return param.param.name; });

// Two lines cut the five rows down to two, but three fields do not cut the six columns: columns 3
// to 5 keep their old text in the rows that remain.
TEST(LoadTableCsv, NarrowerFileKeepsCellsItDoesNotWrite) {
  ResultsTable table;
  table.SetRowCount(5);
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 6; ++c) table.SetCell(c, r, "old");
  LoadTableCsv("a,b,c\r\n1,2,3\r\n", table);
  EXPECT_EQ(Stored(table),
            (Cells{{"a", "b", "c", "old", "old", "old"}, {"1", "2", "3", "old", "old", "old"}}));
}

TEST(LoadTableCsv, WiderFileAddsColumns) {
  ResultsTable table;
  LoadTableCsv("1,2,3,4,5,6,7,8\n1,2,3,4,5,6,7,8\n", table);
  EXPECT_EQ(table.ColCount(), 8);
  EXPECT_EQ(table.StoredCell(7, 0), "8");
}

TEST(LoadTableCsv, OneLineFileLeavesOnlyRowZero) {
  ResultsTable table;
  LoadTableCsv("a,b\r\n", table);
  EXPECT_EQ(table.RowCount(), 1);
  EXPECT_FALSE(table.HasHeaderRow());
}

TEST(LoadTableCsv, ZeroBytesChangeNothingAndNulFirstIsEmpty) {
  ResultsTable table;
  table.SetCell(1, 1, "keep");
  LoadTableCsv("", table);
  EXPECT_EQ(table.StoredCell(1, 1), "keep");
  // The explicit length 6 is needed: built from the literal alone, the string would stop at the
  // leading NUL and be empty, which is the case above that returns without an error.
  EXPECT_THROW(LoadTableCsv(std::string("\0a,b\r\n", 6), table), FileEmptyError);
  EXPECT_EQ(table.StoredCell(1, 1), "keep");
}

// The empty third line still counts as a row, so four rows become three, and row 2 keeps its old
// cell because the line has no field to store.
TEST(LoadTableCsv, BlankLinesGiveRowsNothingIsWrittenInto) {
  ResultsTable table;
  table.SetRowCount(4);
  table.SetCell(0, 2, "old");
  LoadTableCsv("a,b\r\n1,2\r\n\r\n", table);
  EXPECT_EQ(table.RowCount(), 3);
  EXPECT_EQ(table.StoredCell(0, 2), "old");
}

TEST(LoadTableCsv, LineLimit) {
  ResultsTable table;
  LoadTableCsv("a\nb\nc\nd\n", table, 2);
  EXPECT_EQ(table.RowCount(), 2);
}

TEST(LoadTableCsv, QuotedFieldSpansLineBreaks) {
  ResultsTable table;
  // Three lines in one field, and a field split across the last two lines of the file.
  LoadTableCsv("h1,h2\r\n\"one\r\ntwo\nthree\",x\r\n\"four\r\nfive\"", table);
  // CR LF and lone LF inside quotes both come back as CR LF. The file's two columns replace the
  // first two headings, and the other four keep their defaults.
  EXPECT_EQ(Stored(table), (Cells{{"h1", "h2", "PageRank", "Anchor Text", "Backlink", "Do Follow"},
                                  {"one\r\ntwo\r\nthree", "x", "", "", "", ""},
                                  {"four\r\nfive", "", "", "", "", ""}}));
}

TEST(LoadTableCsv, StrayQuoteDoesNotSwallowTheRest) {
  ResultsTable table;
  LoadTableCsv("a,b\r\n\"x,y\r\n1,2\r\n3,4\r\n", table);
  EXPECT_EQ(table.RowCount(), 4);
  EXPECT_EQ(table.StoredCell(0, 3), "3");
}

// Save then Open gives back every cell, for tables of random texts. Leading blanks (the reader
// drops them), 0x0B (it stands for a line break), NUL, lone CR and LF (they come back as CR LF)
// and the other delimiter candidates (they could win the delimiter guess) are left out.
TEST(SaveThenOpen, RandomTablesComeBackCellForCell) {
  // A fixed seed makes a failure repeatable. Raw output taken modulo a size is the same with each
  // standard library, which the standard distributions do not promise.
  std::mt19937 random(20261215);
  const std::vector<std::string> pieces = {
      "a",    "Z", "0", " ",        ",",       "\"", "\"\"", "\r\n", "<a href=\"x\">",
      "</a>", ">", "<", "\xC3\xA9", "http://", "'",  "=",    "{"};
  for (int round = 0; round < 300; ++round) {
    ResultsTable table;
    const int rows = 1 + static_cast<int>(random() % 6);
    table.SetRowCount(rows + 1);
    for (int r = 1; r <= rows; ++r) {
      // A dot is saved as the row's number, so row 1 goes out with . stored and comes back with 1
      // stored. The comparison below therefore uses GetCell, not StoredCell.
      table.SetCell(0, r, ".");
      for (int c = 1; c < 6; ++c) {
        std::string cell;
        const int length = static_cast<int>(random() % 7);
        for (int k = 0; k < length; ++k) cell += pieces[random() % pieces.size()];
        while (!cell.empty() && cell.front() == ' ') cell.erase(0, 1);
        table.SetCell(c, r, cell);
      }
    }
    const std::string file = SaveTableCsv(table, true);
    ResultsTable reopened;
    LoadTableCsv(file, reopened);
    ASSERT_EQ(reopened.RowCount(), table.RowCount()) << file;
    for (int r = 0; r < table.RowCount(); ++r)
      for (int c = 0; c < 6; ++c)
        ASSERT_EQ(reopened.GetCell(c, r), table.GetCell(c, r))
            << "row " << r << " col " << c << "\n"
            << file;
  }
}

TEST(SaveThenOpen, ExportedLineBreaksComeBack) {
  ResultsTable table;
  table.SetCell(0, 1, ".");
  table.SetCell(3, 1, "<a href=\"http://my.test\">two\r\nlines</a>");
  // The two saves write the break differently: with the tags kept, the cell holds quotes and the
  // break becomes a bare LF; without them it becomes 0x0B. The reader turns both into CR LF.
  for (bool keep : {true, false}) {
    ResultsTable reopened;
    LoadTableCsv(SaveTableCsv(table, keep), reopened);
    EXPECT_EQ(reopened.RowCount(), 2);
    EXPECT_EQ(reopened.StoredCell(3, 1), keep ? table.StoredCell(3, 1) : "two\r\nlines");
  }
}

}  // namespace
}  // namespace corvenna
