#include "core/formats/CsvReader.h"

#include <gtest/gtest.h>

#include <random>

#include "core/formats/CsvWriter.h"
#include "core/text/TextHelpers.h"
#include "support/TableFixture.h"

namespace corvenna {
namespace {

using testing::MakeTable;
using testing::Row;
using testing::StoredRows;

const std::string kProject =
    "No.,Backlink URL,PageRank,Anchor Text,Backlink,Do Follow\r\n"
    "1,http://blog-a.test/links,4,\"<a href=\"\"http://my.test\"\">cheap, fast</a>\",Yes,Yes\r\n"
    "2,http://blog-b.test/post,0,\"<a href=\"\"http://my.test\"\">not found</a>\",No,Yes\r\n";

struct DelimiterCase {
  const char* name;
  std::string first;
  std::string second;
  std::optional<char> delimiter;
};

class DetectDelimiterCases : public ::testing::TestWithParam<DelimiterCase> {};

TEST_P(DetectDelimiterCases, Chooses) {
  EXPECT_EQ(DetectDelimiter(GetParam().first, GetParam().second), GetParam().delimiter);
}

INSTANTIATE_TEST_SUITE_P(
    DetectDelimiter, DetectDelimiterCases,
    ::testing::Values(
        DelimiterCase{"Comma", "a,b,c", "d,e,f", ','},
        DelimiterCase{"Semicolon", "a;b;c", "1,5;2,5;3", ';'},
        DelimiterCase{"TieGoesToTheEarlierCandidate", "a;b,c", "d;e,f", ','},
        DelimiterCase{"HigherEqualCountWins", "a,b|c|d", "e,f|g|h", '|'},
        // "--" inside a line is no run, so the dashes do not agree and the semicolon does.
        DelimiterCase{"DoubledInTheMiddleCountsNoRun", "x--y--z;w", "p-q-r;s", ';'},
        DelimiterCase{"RunAtTheEndCounts", "x;y;z##", "x;y#", '#'},
        // Equal plain counts but unequal runs: the second pass, before the comma's third pass.
        DelimiterCase{"SecondPass", "a##b,c,d", "a#b#c", '#'},
        // No candidate agrees: the most frequent in either line, here the project's comma.
        DelimiterCase{"ThirdPassProjectHeader",
                      "No.,Backlink URL,PageRank,Anchor Text,Backlink,Do Follow",
                      "1,http://blog-a.test/links,4,\"<a href=\"\"http://my.test\"\">cheap, "
                      "fast</a>\",Yes,Yes",
                      ','},
        DelimiterCase{"ThirdPassMoreAmpersandsThanCommas", "a,b,c,d", "1,http://x/?a&b&c&d&e,0",
                      '&'},
        DelimiterCase{"SecondLineEmpty", "a\tb\tc", "", '\t'},
        // More dashes than commas, but under the dash the two lines split unlike each other while
        // the comma splits both into six: the comma stays.
        DelimiterCase{"DashesInAnAddressKeepTheComma", "No;Backlink URL,PageRank,A,B,C,D",
                      "1,http://example.com/the-best-running-shoe-review-site-for-you.html,0,"
                      "\"x, y\",Yes,Yes",
                      ','},
        DelimiterCase{"SemicolonsInAnAnchorKeepTheComma", "a,b,c,d", "1,\"~x,;;;;;;;\",Yes,Yes",
                      ','},
        DelimiterCase{"None", "abc", "def", std::nullopt}),
    [](const ::testing::TestParamInfo<DelimiterCase>& param) { return param.param.name; });

struct ParseCase {
  const char* name;
  std::string line;
  std::optional<char> delimiter;
  std::vector<std::string> fields;
};

class ParseLineCases : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseLineCases, Splits) {
  EXPECT_EQ(ParseLine(GetParam().line, GetParam().delimiter), GetParam().fields);
}

INSTANTIATE_TEST_SUITE_P(
    ParseLine, ParseLineCases,
    ::testing::Values(
        ParseCase{"Plain", "a,b,c", ',', {"a", "b", "c"}},
        ParseCase{"TrailingDelimiterGivesNoEmptyField", "a,b,", ',', {"a", "b"}},
        ParseCase{"LeadingSpacesGoTrailingStay", "  a ,  b ", ',', {"a ", "b "}},
        ParseCase{"OnlySpacesKeepOne", "a,   ", ',', {"a", " "}},
        ParseCase{"QuotedWithDelimiter", "\"x,y\",z", ',', {"x,y", "z"}},
        ParseCase{"DoubledQuotes", "\"say \"\"hi\"\", ok\",z", ',', {"say \"hi\", ok", "z"}},
        ParseCase{"QuoteEndingTheField", "\"a\"\"\",b", ',', {"a\"", "b"}},
        ParseCase{"EmptyQuotedFields", "\"\",\"\"", ',', {"", ""}},
        ParseCase{"QuotedLastField", "x,\"ab\"\"c\"", ',', {"x", "ab\"c"}},
        ParseCase{"TextAfterClosingQuoteDropped", "\"a\"junk,b", ',', {"a", "b"}},
        ParseCase{"VerticalTabIsCrLf",
                  "a\x0B"
                  "b,\"c\x0B"
                  "d\"",
                  ',',
                  {"a\r\nb", "c\r\nd"}},
        ParseCase{"UnclosedQuoteKeepsTheRest", "x,\"open,rest", ',', {"x", "open,rest"}},
        ParseCase{"OtherDelimiter", "a;\"b;c\";d", ';', {"a", "b;c", "d"}},
        ParseCase{"NoDelimiterOneField", "a,b", std::nullopt, {"a,b"}},
        ParseCase{"NoDelimiterQuoted", " \"q\"\"\"", std::nullopt, {"q\""}},
        ParseCase{"EmptyLineNoField", "", ',', {}}),
    [](const ::testing::TestParamInfo<ParseCase>& param) { return param.param.name; });

TEST(LoadTableCsv, ReadsTheProjectExample) {
  ResultsTable table;
  LoadTableCsv(kProject, table);
  EXPECT_EQ(
      StoredRows(table),
      (std::vector<Row>{{"No.", "Backlink URL", "PageRank", "Anchor Text", "Backlink", "Do Follow"},
                        {"1", "http://blog-a.test/links", "4",
                         "<a href=\"http://my.test\">cheap, fast</a>", "Yes", "Yes"},
                        {"2", "http://blog-b.test/post", "0",
                         "<a href=\"http://my.test\">not found</a>", "No", "Yes"}}));
}

// Rows whose cells hold more of another candidate than of commas: the program's own header line
// says the file is comma-separated, and no row loses its cells.
class OwnProjectCases : public ::testing::TestWithParam<std::pair<const char*, std::string>> {};

TEST_P(OwnProjectCases, ReadsWithTheComma) {
  const std::string& url = GetParam().second;
  const std::string anchor =
      "<a href=\"\"http://my.test/\"\">" + std::string(GetParam().first) + "</a>";
  for (const std::string& extra : {std::string(), std::string(",G")}) {
    const std::string file = "No.,Backlink URL,PageRank,Anchor Text,Backlink,Do Follow" + extra +
                             "\r\n1," + url + ",0,\"" + anchor + "\",Yes,Yes" +
                             (extra.empty() ? "" : ",g") + "\r\n2," + url +
                             "/2,,\"<a href=\"\"http://my.test/\"\">-</a>\",,\r\n";
    ResultsTable table;
    LoadTableCsv(file, table);
    ASSERT_EQ(table.RowCount(), 3) << file;
    EXPECT_EQ(table.StoredCell(1, 1), url) << file;
    EXPECT_EQ(table.StoredCell(3, 1).substr(0, 9), "<a href=\"") << file;
    EXPECT_EQ(table.StoredCell(5, 1), "Yes") << file;
    EXPECT_EQ(table.StoredCell(1, 2), url + "/2") << file;
  }
}

INSTANTIATE_TEST_SUITE_P(
    LoadTableCsv, OwnProjectCases,
    ::testing::Values(
        std::pair{"shoes, cheap",
                  "http://example.com/the-best-running-shoe-review-site-for-you.html"},
        std::pair{"~x,;;;;;;;", "http://h.test/p"},
        std::pair{"a,b", "http://h.test/a|b|c|d|e|f|g|h"},
        std::pair{"a,b", "http://h.test/?a&b&c&d&e&f&g&h&i"},
        std::pair{"x", "http://h.test/#@@@@@@@@@@@@@"}));

ResultsTable FilledTable() {
  return MakeTable({{"1", "u1", "3", "a1", "Yes", "No"},
                    {"2", "u2", "4", "a2", "No", "Yes"},
                    {"3", "u3", "5", "a3", "Yes", "Yes"}});
}

TEST(LoadTableCsv, NarrowerFileKeepsOtherColumnsAndDropsLaterRows) {
  auto table = FilledTable();
  LoadTableCsv("h0;h1;h2\r\nx;y;z\r\n", table);
  EXPECT_EQ(StoredRows(table),
            (std::vector<Row>{{"h0", "h1", "h2", "Anchor Text", "Backlink", "Do Follow"},
                              {"x", "y", "z", "a1", "Yes", "No"}}));
}

TEST(LoadTableCsv, WiderFileAddsColumns) {
  auto table = FilledTable();
  LoadTableCsv("0,1,2,3,4,5,G,H\n0,1,2,3,4,5,g,h\n0,1,2,3,4,5,6,7\n0,1,2,3,4,5,6,7\n", table);
  ASSERT_EQ(table.ColCount(), 8);
  ASSERT_EQ(table.RowCount(), 4);
  EXPECT_EQ(table.StoredCell(6, 0), "G");
  EXPECT_EQ(table.StoredCell(7, 1), "h");
  // A narrower file afterwards keeps the eight columns.
  LoadTableCsv("a,b\n", table);
  EXPECT_EQ(table.ColCount(), 8);
}

TEST(LoadTableCsv, BlankLineWritesNothingIntoItsRow) {
  auto table = FilledTable();
  LoadTableCsv("a,b\r\n\r\nc,d\r\ne,f\r\n\r\n", table);
  EXPECT_EQ(StoredRows(table),
            (std::vector<Row>{{"a", "b", "PageRank", "Anchor Text", "Backlink", "Do Follow"},
                              {"1", "u1", "3", "a1", "Yes", "No"},
                              {"c", "d", "4", "a2", "No", "Yes"},
                              {"e", "f", "5", "a3", "Yes", "Yes"},
                              {"", "", "", "", "", ""}}));
}

TEST(LoadTableCsv, OneLineFileLeavesNoHeaderRow) {
  auto table = FilledTable();
  LoadTableCsv("a,b,c", table);
  EXPECT_EQ(table.RowCount(), 1);
  EXPECT_FALSE(table.HasHeaderRow());
  EXPECT_EQ(StoredRows(table),
            (std::vector<Row>{{"a", "b", "c", "Anchor Text", "Backlink", "Do Follow"}}));
}

TEST(LoadTableCsv, ZeroBytesChangeNothing) {
  auto table = FilledTable();
  LoadTableCsv("", table);
  EXPECT_EQ(StoredRows(table), StoredRows(FilledTable()));
}

// A NUL byte is a byte of its field: no row after it is lost.
TEST(LoadTableCsv, NulIsAByteOfItsField) {
  struct Case {
    std::string bytes;
    std::vector<Row> rows;
  };
  const std::vector<Case> cases = {
      {std::string("a,b\r\nc,d\0e\r\ng,h\r\n", 17),
       {{"a", "b"}, {"c", std::string("d\0e", 3)}, {"g", "h"}}},
      {std::string("\0a,b\r\nc,d\r\n", 11), {{std::string("\0a", 2), "b"}, {"c", "d"}}},
      {std::string(1, '\0'), {{std::string(1, '\0')}}},
      {std::string("a,\"x\0\r\ny\"\r\nc,d\r\n", 16),
       {{"a", std::string("x\0\r\ny", 5)}, {"c", "d"}}},
  };
  for (const Case& c : cases) {
    ResultsTable table;
    table.SetColCount(1);
    LoadTableCsv(c.bytes, table);
    EXPECT_EQ(StoredRows(table), c.rows) << ::testing::PrintToString(c.bytes);
  }
}

TEST(LoadTableCsv, LimitStopsReading) {
  ResultsTable table;
  LoadTableCsv("a,b\nc,d\ne,f\n", table, 2);
  EXPECT_EQ(table.RowCount(), 2);
  EXPECT_EQ(table.StoredCell(0, 1), "c");
}

TEST(LoadTableCsv, GrowsPastTheGrowthStep) {
  std::string file;
  for (int i = 0; i < 2500; ++i) file += std::to_string(i) + ",x\r\n";
  ResultsTable table;
  LoadTableCsv(file, table);
  EXPECT_EQ(table.RowCount(), 2500);
  EXPECT_EQ(table.StoredCell(0, 2499), "2499");
}

struct SpanCase {
  const char* name;
  std::string file;
  std::vector<Row> rows;
};

class QuotedLineBreakCases : public ::testing::TestWithParam<SpanCase> {};

TEST_P(QuotedLineBreakCases, Joins) {
  ResultsTable table;
  table.SetColCount(3);
  LoadTableCsv(GetParam().file, table);
  EXPECT_EQ(StoredRows(table), GetParam().rows);
}

INSTANTIATE_TEST_SUITE_P(
    LoadTableCsv, QuotedLineBreakCases,
    ::testing::Values(
        // A project written with a bare LF in a field enclosed for its quote.
        SpanCase{"BareLfBecomesCrLf",
                 "h,i,j\r\n1,\"a \"\"q\"\"\nb\",c\r\n",
                 {{"h", "i", "j"}, {"1", "a \"q\"\r\nb", "c"}}},
        SpanCase{"SeveralLines",
                 "h,i,j\r\n1,\"x\r\ny\rz\n\",c\r\n2,d,e\r\n",
                 {{"h", "i", "j"}, {"1", "x\r\ny\r\nz\r\n", "c"}, {"2", "d", "e"}}},
        SpanCase{
            "AtTheLastLine", "h,i,j\r\n1,b,\"x\r\ny\"", {{"h", "i", "j"}, {"1", "b", "x\r\ny"}}},
        SpanCase{"TwoFieldsInOneRecord",
                 "h,i,j\r\n\"a\nb\",\"c\nd\",e\r\n",
                 {{"h", "i", "j"}, {"a\r\nb", "c\r\nd", "e"}}},
        // A quote that never closes joins nothing.
        SpanCase{"StrayQuoteJoinsNothing",
                 "h,i,j\r\n1,5\" disk,x\r\n2,y,z\r\n",
                 {{"h", "i", "j"}, {"1", "5\" disk", "x"}, {"2", "y", "z"}}},
        // A bare lone LF, as the old writer left it, still splits its row.
        SpanCase{"UnquotedLfSplits",
                 "h,i,j\r\n1,a\nb,c\r\n",
                 {{"h", "i", "j"}, {"1", "a", ""}, {"b", "c", ""}}}),
    [](const ::testing::TestParamInfo<SpanCase>& param) { return param.param.name; });

// Every line break comes back as CR LF: the file keeps no other kind inside a field.
std::string NormaliseBreaks(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      out += "\r\n";
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string RandomCell(std::mt19937& rng) {
  // Letters and punctuation that is no delimiter candidate, plus everything the encoding must
  // survive. No 0x0B (it means CR LF), no NUL (it ends the file), no leading space (dropped).
  static const std::vector<std::string> kPieces = {"a",
                                                   "Z",
                                                   "7",
                                                   " ",
                                                   ".",
                                                   "/",
                                                   ":",
                                                   "<",
                                                   ">",
                                                   "=",
                                                   "\xE9",
                                                   ",",
                                                   "\"",
                                                   "\r",
                                                   "\n",
                                                   "\r\n",
                                                   "http://t.test/",
                                                   "<a href=\"http://t.test\">"};
  std::uniform_int_distribution<int> length(0, 8);
  std::uniform_int_distribution<std::size_t> piece(0, kPieces.size() - 1);
  std::string cell;
  for (int n = length(rng); n > 0; --n) cell += kPieces[piece(rng)];
  if (!cell.empty() && cell.front() == ' ') cell.front() = 'x';
  return cell;
}

TEST(LoadTableCsv, SaveThenOpenGivesBackTheCells) {
  std::mt19937 rng(20240611);
  for (int round = 0; round < 400; ++round) {
    ResultsTable saved;
    std::uniform_int_distribution<int> rows(1, 6);
    saved.SetRowCount(1 + rows(rng));
    for (int r = 0; r < saved.RowCount(); ++r)
      for (int c = 0; c < saved.ColCount(); ++c)
        if (r == 0 || c > 0) saved.SetCell(c, r, RandomCell(rng));
    const std::string file = SaveTableCsv(saved, true);

    ResultsTable opened;
    LoadTableCsv(file, opened);

    ASSERT_EQ(opened.RowCount(), saved.RowCount()) << "round " << round;
    ASSERT_EQ(opened.ColCount(), saved.ColCount()) << "round " << round;
    for (int r = 0; r < saved.RowCount(); ++r)
      for (int c = (r == 0 ? 0 : 1); c < saved.ColCount(); ++c)
        ASSERT_EQ(opened.StoredCell(c, r), NormaliseBreaks(saved.StoredCell(c, r)))
            << "round " << round << " cell " << c << "," << r;
  }
}

// Damaged files: whatever the bytes, reading ends with a table or "File is empty", and every row
// the file has lines for is there.
TEST(LoadTableCsv, ArbitraryBytesReadWithoutHarm) {
  std::mt19937 rng(7);
  const std::string alphabet = std::string("\"\",;\r\n\x0B \t|a\xFF", 12) + '\0';
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> length(1, 200);
  for (int round = 0; round < 3000; ++round) {
    std::string bytes;
    for (int n = length(rng); n > 0; --n) bytes += alphabet[pick(rng)];
    ResultsTable table;
    try {
      LoadTableCsv(bytes, table);
    } catch (const FileEmptyError&) {
      EXPECT_EQ(bytes.front(), '\0');
      continue;
    }
    EXPECT_GE(table.RowCount(), 1);
    EXPECT_LE(static_cast<std::size_t>(table.RowCount()), bytes.size());
  }
}

// Hostile rows under the program's own header: opened, saved and opened again, every row that had
// a backlink URL keeps it (the save/open fuzzer asks the same of any bytes).
TEST(LoadTableCsv, SavedBackProjectKeepsEveryAddress) {
  std::mt19937 rng(15);
  const std::vector<std::string> pieces = {"\"",
                                           ",",
                                           ";",
                                           "-",
                                           "|",
                                           "#",
                                           "@",
                                           "*",
                                           "+",
                                           "&",
                                           "\t",
                                           "\r\n",
                                           "\r",
                                           "\n",
                                           " ",
                                           "\x0B",
                                           "http://h.test/a-b-c-d-e-f-g",
                                           "~x,;;;;;;;",
                                           std::string(1, '\0'),
                                           "<a href=\"\"x\"\">"};
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::uniform_int_distribution<int> length(1, 60);
  for (int round = 0; round < 3000; ++round) {
    std::string bytes = "No.,Backlink URL,PageRank,Anchor Text,Backlink,Do Follow\r\n";
    for (int n = length(rng); n > 0; --n) bytes += pieces[pick(rng)];
    ResultsTable opened;
    LoadTableCsv(bytes, opened);
    ResultsTable reopened;
    LoadTableCsv(SaveTableCsv(opened, true), reopened);
    ASSERT_EQ(reopened.RowCount(), opened.RowCount()) << ::testing::PrintToString(bytes);
    for (int r = 1; r < opened.RowCount(); ++r) {
      const std::string_view url = TrimView(opened.StoredCell(1, r));
      if (!url.empty()) {
        ASSERT_EQ(TrimView(reopened.StoredCell(1, r)), url) << ::testing::PrintToString(bytes);
      }
    }
  }
}

// A small damaged file can ask for a huge table: a first line of many delimiters over many lines.
// It is refused instead of exhausting the memory.
TEST(LoadTableCsv, RefusesATableTooLargeToHold) {
  const std::string wide(9000, ',');
  std::string bytes = wide + "\n" + wide + "\n";
  bytes.append(4000, '\n');
  ResultsTable table;
  EXPECT_THROW(LoadTableCsv(bytes, table), FileTooLargeError);

  // The bound is far above real files: 100,000 rows of 6 fields read as ever.
  std::string project;
  for (int r = 0; r < 100000; ++r) project += "1,a,2,b,Yes,No\r\n";
  ResultsTable big;
  LoadTableCsv(project, big);
  EXPECT_EQ(big.RowCount(), 100000);
}

}  // namespace
}  // namespace corvenna
