/*
 * Keeps the results as rows of strings, with the header in row 0 and data from row 1. Reads
 * outside the table give an empty string and writes there are ignored, so callers need no bounds
 * checks. The number in column 0 is worked out from the row's position when read, which is why
 * rows renumber themselves after a sort. Sorting moves whole rows and returns the permutation, so
 * that a caller can carry along anything it keeps per row.
 */
#include "table/ResultsTable.h"

#include <algorithm>
#include <numeric>
#include <string_view>

namespace corvenna {
namespace {

// The cast matters where char is signed: the UTF-8 byte 0xC3 would be -61 and pass as blank, but
// is 195 when unsigned. Empty text counts as blank.
bool IsBlank(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) <= 32; });
}

// Reduces the result to -1, 0 or 1, since compare promises only a sign.
int CompareBytes(std::string_view a, std::string_view b) {
  const int c = a.compare(b);  // char_traits<char> compares as unsigned char
  return (c > 0) - (c < 0);
}

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Used when no locale ranker is given: ASCII case folding, then bytes.
std::vector<int> AsciiFoldRanks(const std::vector<std::string>& texts) {
  std::vector<std::string> folded(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    folded[i].resize(texts[i].size());
    std::transform(texts[i].begin(), texts[i].end(), folded[i].begin(), FoldAscii);
  }
  std::vector<int> order(texts.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](int a, int b) { return folded[a] < folded[b]; });
  std::vector<int> ranks(texts.size());
  int rank = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    // Equal folded texts share a rank, so that a tie is passed on to the next column. For {"b",
    // "A", "a"} the ranks are {1, 0, 0}.
    if (i > 0 && folded[order[i]] != folded[order[i - 1]]) ++rank;
    ranks[order[i]] = rank;
  }
  return ranks;
}

}  // namespace

const std::vector<std::string>& ResultsTable::HeaderTexts() {
  static const std::vector<std::string> texts = {"No.",         "Backlink URL", "PageRank",
                                                 "Anchor Text", "Backlink",     "Do Follow"};
  return texts;
}

ResultsTable::ResultsTable() {
  rows_.push_back(HeaderTexts());
  rows_.emplace_back(colCount_);
}

// The header row survives any n, because at least one row is kept. Added rows get the current
// column count, which the unchecked indexing elsewhere relies on.
void ResultsTable::SetRowCount(int n) {
  rows_.resize(static_cast<std::size_t>(std::max(n, 1)), std::vector<std::string>(colCount_));
}

void ResultsTable::SetColCount(int n) {
  colCount_ = std::max(n, 1);
  for (auto& row : rows_) row.resize(static_cast<std::size_t>(colCount_));
}

// A non-blank stored value in column 0 only marks the row as numbered; its text is replaced by the
// row number. A blank one is returned as stored, so an empty row shows no number.
std::string ResultsTable::GetCell(int col, int row) const {
  const std::string& stored = StoredCell(col, row);
  if (col == 0 && row > 0 && !IsBlank(stored)) return std::to_string(row);
  return stored;
}

// The reference is into the table itself and must not be kept across a change to the rows or a
// sort.
const std::string& ResultsTable::StoredCell(int col, int row) const {
  static const std::string empty;
  if (row < 0 || row >= RowCount() || col < 0 || col >= colCount_) return empty;
  return rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)];
}

void ResultsTable::SetCell(int col, int row, std::string text) {
  if (row < 0 || row >= RowCount() || col < 0 || col >= colCount_) return;
  rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] = std::move(text);
}

void ResultsTable::AppendRow() { rows_.emplace_back(colCount_); }

void ResultsTable::ResetToPlaceholder() {
  SetRowCount(2);
  // Resizing keeps the old contents of row 1, so they have to be cleared separately.
  for (int c = 0; c < DefaultColumnCount; ++c) SetCell(c, 1, {});
  ClearSortState();
}

// When there is a single data row, it counts only if both its URL and its anchor text are filled,
// which tells a real result from the empty placeholder.
bool ResultsTable::HasRows() const {
  return RowCount() != 2 || (!GetCell(1, 1).empty() && !GetCell(3, 1).empty());
}

// Entry i of the result is the old zero-based data index of the row now at table row i + 1: {2, 0,
// 1} means that old row 3 is now first. The result is empty when nothing was sorted, yet the sort
// state is recorded even then.
std::vector<int> ResultsTable::SortTable(int col, SortDirection direction,
                                         const CollationRanker& ranker) {
  sort_.Column = col;
  sort_.Direction = direction;
  if (col < 0 || col >= colCount_ || RowCount() < 3) return {};

  const int first = 1;
  const int count = RowCount() - first;
  // Column 0 is compared by the text it shows before the sort: its position.
  std::vector<std::string> shownNumbers;
  // These are compared as text, so ten numbered rows sort ascending as 1, 10, 2, 3 and so on.
  if (col == 0) {
    shownNumbers.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) shownNumbers[static_cast<std::size_t>(i)] = GetCell(0, first + i);
  }
  // The URL column's collation is computed once per row, not once per comparison.
  std::vector<int> urlRanks;
  // Comparison runs from col to the right, so the ranks are needed only if the URL column is at or
  // after col.
  if (col <= kUrlColumn && kUrlColumn < colCount_) {
    std::vector<std::string> urls(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
      urls[static_cast<std::size_t>(i)] = rows_[static_cast<std::size_t>(first + i)][kUrlColumn];
    urlRanks = ranker ? ranker(urls) : AsciiFoldRanks(urls);
  }

  auto cell = [&](int index, int c) -> std::string_view {
    if (c == 0 && !shownNumbers.empty()) return shownNumbers[static_cast<std::size_t>(index)];
    return rows_[static_cast<std::size_t>(first + index)][static_cast<std::size_t>(c)];
  };
  auto compare = [&](int a, int b) {
    // Ties are broken by the columns to the right, never by those to the left. Rows equal in all
    // compared columns may end up in any order, as std::sort is not stable.
    for (int c = col; c < colCount_; ++c) {
      int result;
      if (c == kUrlColumn) {
        const int ra = urlRanks[static_cast<std::size_t>(a)];
        const int rb = urlRanks[static_cast<std::size_t>(b)];
        result = (ra > rb) - (ra < rb);
      } else {
        result = CompareBytes(cell(a, c), cell(b, c));
      }
      if (result != 0) return result;
    }
    return 0;
  };

  std::vector<int> order(static_cast<std::size_t>(count));
  std::iota(order.begin(), order.end(), 0);
  const bool descending = direction == SortDirection::Descending;
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    const int result = compare(a, b);
    // Descending tests for greater instead of negating less: two equal rows must give false both
    // ways, or std::sort's ordering requirement is broken.
    return descending ? result > 0 : result < 0;
  });

  // Rows are moved only after sorting has finished, since the comparisons read them in place. The
  // header goes first and takes no part in the sort.
  std::vector<std::vector<std::string>> sorted;
  sorted.reserve(rows_.size());
  sorted.push_back(std::move(rows_[0]));
  for (int index : order) sorted.push_back(std::move(rows_[static_cast<std::size_t>(first + index)]));
  rows_ = std::move(sorted);
  return order;
}

}  // namespace corvenna
