#include "core/table/ResultsTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/TableFixture.h"

namespace corvenna {
namespace {

using testing::MakeTable;
using testing::Row;

std::vector<std::string> Column(const ResultsTable& table, int col) {
  std::vector<std::string> cells;
  for (int r = 1; r < table.RowCount(); ++r) cells.push_back(table.GetCell(col, r));
  return cells;
}

TEST(ResultsTable, StartsAsHeaderAndEmptyPlaceholder) {
  ResultsTable table;
  EXPECT_EQ(table.RowCount(), 2);
  EXPECT_EQ(table.ColCount(), 6);
  EXPECT_EQ(table.GetCell(3, 0), "Anchor Text");
  EXPECT_EQ(table.Sort().Column, 3);
  EXPECT_FALSE(table.HasRows());
}

TEST(ResultsTable, ColumnZeroShowsPositionUnlessBlank) {
  auto table = MakeTable({{"."}, {" \t"}, {"17"}, {""}});
  EXPECT_EQ(Column(table, 0), (std::vector<std::string>{"1", " \t", "3", ""}));
  EXPECT_EQ(table.StoredCell(0, 1), ".");
  EXPECT_EQ(table.GetCell(0, 0), "No.");
}

TEST(ResultsTable, WritesOutsideTheTableAreIgnored) {
  ResultsTable table;
  table.SetCell(2, 5, "x");
  table.SetCell(9, 1, "x");
  EXPECT_EQ(table.RowCount(), 2);
  table.SetRowCount(7);
  EXPECT_EQ(table.GetCell(2, 5), "");
}

TEST(ResultsTable, HasRowsNeedsUrlAndLinkInTheOnlyRow) {
  ResultsTable table;
  table.SetCell(1, 1, "http://a");
  EXPECT_FALSE(table.HasRows());
  table.SetCell(3, 1, "<a href=\"x\">-</a>");
  EXPECT_TRUE(table.HasRows());
  table.ResetToPlaceholder();
  EXPECT_FALSE(table.HasRows());
  EXPECT_EQ(table.Sort().Column, -1);
  table.AppendRow();
  EXPECT_TRUE(table.HasRows());
}

TEST(ResultsTable, EndOfRunOrderByPageRankDescending) {
  auto table = MakeTable({{".", "u", "1"},
                          {".", "u", "10"},
                          {"2", "u", ""},
                          {".", "u", "9"},
                          {".", "u", "0"},
                          {".", "u", "2"},
                          {".", "u", "8"}});
  table.SortTable(2, SortDirection::Descending);
  // Imported ranks give "10" to the top domains: it comes first, and an empty cell last.
  EXPECT_EQ(Column(table, 2), (std::vector<std::string>{"10", "9", "8", "2", "1", "0", ""}));
  EXPECT_EQ(Column(table, 0), (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7"}));
  EXPECT_EQ(table.Sort().Column, 2);
  EXPECT_EQ(table.Sort().Direction, SortDirection::Descending);
}

struct SortCase {
  const char* name;
  int column;
  SortDirection direction;
  std::vector<Row> rows;
  std::vector<std::string> expectedColumn1;
};

class SortCases : public ::testing::TestWithParam<SortCase> {};

TEST_P(SortCases, OrdersRows) {
  const SortCase& c = GetParam();
  auto table = MakeTable(c.rows);
  table.SortTable(c.column, c.direction);
  EXPECT_EQ(Column(table, 1), c.expectedColumn1);
}

const auto kAsc = SortDirection::Ascending;
const auto kDesc = SortDirection::Descending;

INSTANTIATE_TEST_SUITE_P(
    ResultsTable, SortCases,
    ::testing::Values(
        SortCase{"TiesBrokenByColumnsToTheRight",
                 2,
                 kAsc,
                 {{".", "a", "3", "x", "No"}, {".", "b", "3", "x", "Yes"}, {".", "c", "1", "z"}},
                 {"c", "a", "b"}},
        SortCase{"DescendingReversesTheWholeComparison",
                 2,
                 kDesc,
                 {{".", "a", "3", "x", "No"}, {".", "b", "3", "x", "Yes"}, {".", "c", "1", "z"}},
                 {"b", "a", "c"}},
        SortCase{"ColumnsLeftOfTheSortColumnTakeNoPart",
                 4,
                 kAsc,
                 {{".", "z", "", "", "Yes"}, {".", "a", "", "", "No"}},
                 {"a", "z"}},
        SortCase{"UrlColumnIgnoresCase",
                 1,
                 kAsc,
                 {{".", "http://b.test"}, {".", "HTTP://C.TEST"}, {".", "http://a.test"}},
                 {"http://a.test", "http://b.test", "HTTP://C.TEST"}},
        SortCase{"ByteOrderPutsUpperCaseFirstAndDashBeforeLetters",
                 3,
                 kAsc,
                 {{".", "lower", "", "b"}, {".", "upper", "", "B"}, {".", "dash", "", "-"}},
                 {"dash", "upper", "lower"}},
        SortCase{"BytesAbove127SortAfterAscii",
                 3,
                 kAsc,
                 {{".", "high", "", "\xC3\xA9"}, {".", "low", "", "z"}},
                 {"low", "high"}},
        SortCase{"PageRankAsNumbersEmptyFirst",
                 2,
                 kAsc,
                 {{".", "ten", "10"},
                  {".", "nine", "9"},
                  {".", "empty", ""},
                  {".", "zero", "0"},
                  {".", "padded", "02"},
                  {".", "huge", "123456789012345678901234567890"},
                  {".", "text", "n/a"}},
                 {"empty", "zero", "padded", "nine", "ten", "huge", "text"}},
        SortCase{"PageRankTiesGoToTheRight",
                 2,
                 kDesc,
                 {{".", "a", "3", "x"}, {".", "b", "03", "y"}, {".", "c", "10", "z"}},
                 {"c", "b", "a"}},
        SortCase{
            "EmptyCellsFirstAscending",
            4,
            kAsc,
            {{".", "yes", "", "", "Yes"}, {".", "empty", "", "", ""}, {".", "no", "", "", "No"}},
            {"empty", "no", "yes"}}),
    [](const ::testing::TestParamInfo<SortCase>& param) { return param.param.name; });

TEST(ResultsTable, SortWithOneDataRowOnlySetsTheState) {
  auto table = MakeTable({{".", "a", "1"}});
  table.SortTable(2, SortDirection::Descending);
  EXPECT_EQ(table.Sort().Column, 2);
  EXPECT_EQ(table.GetCell(1, 1), "a");
}

TEST(ResultsTable, UsesTheGivenRankerForTheUrlColumn) {
  auto table = MakeTable({{".", "a"}, {".", "b"}, {".", "c"}});
  // A ranker that reverses the alphabet.
  auto reverse = [](const std::vector<std::string_view>& texts) {
    std::vector<int> ranks;
    for (const auto& t : texts) ranks.push_back(-static_cast<int>(t[0]));
    return ranks;
  };
  table.SortTable(1, SortDirection::Ascending, reverse);
  EXPECT_EQ(Column(table, 1), (std::vector<std::string>{"c", "b", "a"}));
}

// The sort compares keys built from each cell's bytes after the prefix a run of rows shares; it
// must order rows exactly as a plain column-by-column byte comparison would. The cells share long
// prefixes, differ around the 16-byte mark, hold NUL and bytes above 127, and tie often.
TEST(ResultsTable, SortAgreesWithAColumnByColumnComparison) {
  std::mt19937 random(12345);
  const std::vector<std::string> stems = {"",
                                          "<a href=\"http://my.site/\">",
                                          "not found</a>",
                                          "0123456789abcdef",
                                          "\xc3\xa9"
                                          "cole",
                                          std::string("a\0b", 3)};
  auto text = [&] {
    std::string t = stems[random() % stems.size()];
    const std::size_t extra = random() % 20;
    for (std::size_t i = 0; i < extra; ++i) t += "ab\x80\xff\x01"[random() % 5];
    return t;
  };
  for (int round = 0; round < 40; ++round) {
    std::vector<Row> rows(2 + random() % 60, Row(6));
    for (std::size_t r = 0; r < rows.size(); ++r) {
      rows[r][0] = std::to_string(r + 1);
      for (int c = 1; c < 6; ++c) rows[r][static_cast<std::size_t>(c)] = text();
    }
    const int col = 2 + static_cast<int>(random() % 4);
    const auto direction = random() % 2 ? SortDirection::Ascending : SortDirection::Descending;
    auto table = MakeTable(rows);
    table.SortTable(col, direction);

    auto key = [&](const Row& row) { return Row(row.begin() + col, row.end()); };
    std::vector<Row> expected;
    for (const Row& row : rows) expected.push_back(key(row));
    std::sort(expected.begin(), expected.end());
    if (direction == SortDirection::Descending) std::reverse(expected.begin(), expected.end());
    std::vector<Row> actual;
    for (int r = 1; r < table.RowCount(); ++r) {
      Row row;
      for (int c = 0; c < 6; ++c) row.emplace_back(table.StoredCell(c, r));
      actual.push_back(key(row));
    }
    ASSERT_EQ(actual, expected) << "round " << round << ", column " << col;
  }
}

// Rows equal in every compared column keep the order they had, whichever the direction: a list
// checked in shards and merged must sort to the same bytes as one run over it.
TEST(ResultsTable, RowsThatTieKeepTheirOrder) {
  for (const auto direction : {SortDirection::Ascending, SortDirection::Descending}) {
    std::vector<Row> rows;
    for (int r = 0; r < 300; ++r)
      rows.push_back({".", "http://row" + std::to_string(r), std::to_string(r % 3), "here",
                      r % 7 == 0 ? "No" : "Yes", "Yes"});
    auto table = MakeTable(rows);
    table.SortTable(2, direction);
    std::map<std::string, int> lastOfKey;
    for (int r = 1; r < table.RowCount(); ++r) {
      std::string key;
      for (int c = 2; c < 6; ++c) key += table.GetCell(c, r) + '|';
      const int listRow = std::stoi(table.GetCell(1, r).substr(10));
      const auto [last, fresh] = lastOfKey.emplace(key, listRow);
      if (!fresh) {
        ASSERT_LT(last->second, listRow) << "row " << r;
        last->second = listRow;
      }
    }
  }
}

}  // namespace
}  // namespace corvenna
