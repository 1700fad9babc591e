#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/check/RowChange.h"
#include "core/table/PackedRow.h"

namespace corvenna {

enum class SortDirection { Ascending, Descending };

struct SortSettings {
  int Column = 3;  // -1: none. Column 3 only marks the column at start; nothing is sorted then.
  SortDirection Direction = SortDirection::Ascending;
};

// Given texts, returns one rank per text under a case-insensitive collation of the user's locale:
// a lower rank sorts first, equal texts (under the collation) get equal ranks. The window passes a
// QCollator-backed ranker so this class stays free of Qt.
using CollationRanker = std::function<std::vector<int>(const std::vector<std::string_view>& texts)>;

// What the table knows of a row beyond its cells, and no file holds: the outcome of the row's last
// check, and its change since the cells it held before.
struct RowState {
  std::optional<RowOutcome> outcome;
  std::optional<RowChange> change;
};

// The results table's data: a header row (row 0) and data rows of byte-string cells, each with its
// state; a row's cells and state move together. Row 0 stops being a header only when it is the
// only row (a one-line project file).
class ResultsTable final {
 public:
  static constexpr int DefaultColumnCount = 6;
  static constexpr int kUrlColumn = 1;
  static constexpr int kPageRankColumn = 2;
  static constexpr int kLinkColumn = 3;

  ResultsTable();
  // A copy has copies of the rows' states.
  ResultsTable(const ResultsTable& other);
  ResultsTable& operator=(const ResultsTable& other);
  ResultsTable(ResultsTable&&) noexcept = default;
  ResultsTable& operator=(ResultsTable&&) noexcept = default;
  ~ResultsTable() = default;

  int RowCount() const { return static_cast<int>(rows_.size()); }
  // Keeps rows 0 .. n - 1 with their cells; new rows start empty. n is at least 1.
  void SetRowCount(int n);
  // Makes room for n rows without adding any, so a table filled row by row is not moved again
  // and again as it grows.
  void ReserveRows(int n) {
    rows_.reserve(static_cast<std::size_t>(std::max(n, 0)));
    states_.reserve(static_cast<std::size_t>(std::max(n, 0)));
  }
  int ColCount() const { return colCount_; }
  // Grows or shrinks every row to n columns (n at least 1).
  void SetColCount(int n);

  // The text the table shows: column 0 of a data row reads as the row's position when its stored
  // text is not blank.
  std::string GetCell(int col, int row) const;
  // The stored bytes; the view is valid until the table next changes.
  std::string_view StoredCell(int col, int row) const;
  // A write outside the table is ignored: a worker may finish after the table shrank.
  void SetCell(int col, int row, std::string_view text);
  // Writes the row's first cells at once (those past the table's width are dropped); the row's
  // later cells stay. Ignored outside the table.
  void SetCells(int row, std::span<const std::string_view> cells);
  void AppendRow();

  // The row's state; null when it has none. Writes outside the table are ignored.
  const RowOutcome* OutcomeOf(int row) const;
  const RowChange* ChangeOf(int row) const;
  void SetOutcome(int row, RowOutcome outcome);
  void SetChange(int row, std::optional<RowChange> change);
  // Every row forgets its state (a new run starts).
  void ClearRowStates();

  // Two rows: the header and one empty data row without state; sort column none.
  void ResetToPlaceholder();
  // True unless the table is just the header and an empty placeholder row.
  bool HasRows() const;
  bool HasHeaderRow() const { return RowCount() > 1; }

  const SortSettings& Sort() const { return sort_; }
  void SetSortState(SortSettings settings) { sort_ = settings; }
  void ClearSortState() { sort_.Column = -1; }

  // Sets the sort state and orders the data rows: the sort column, ties broken by the columns to
  // its right; byte-wise except the URL column, which uses the ranker (ASCII case folding when
  // none is given). Descending reverses the whole comparison. Returns, for each data row's new
  // place (0 for row 1), the place it had before; empty when nothing moved.
  std::vector<int> SortTable(int col, SortDirection direction, const CollationRanker& ranker = {});

  static const std::vector<std::string>& HeaderTexts();

 private:
  std::vector<PackedRow> rows_;
  // One per row, null while the row has no state: a large project's rows take a pointer each.
  std::vector<std::unique_ptr<RowState>> states_;
  int colCount_ = DefaultColumnCount;
  SortSettings sort_;
};

}  // namespace corvenna
