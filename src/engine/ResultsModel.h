#pragma once

#include <QAbstractTableModel>
#include <QCollator>
#include <optional>
#include <string>
#include <vector>

#include "core/table/ResultsTable.h"
#include "engine/ByteText.h"

namespace corvenna {

// Adapts the results table for a QTableView: the table's row 0 is the view's header, data row r is
// the model's row r - 1 (a table with a single row shows it as a data row under an empty header).
// Every change to the table goes through here so that views hear of it.
class ResultsModel final : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit ResultsModel(QObject* parent = nullptr);

  const ResultsTable& Table() const { return table_; }

  // Table operations, named as the rest of the program knows them.
  std::string GetCell(int col, int row) const { return table_.GetCell(col, row); }
  void SetCell(int col, int row, std::string text);
  // The table's rows, the header row included (the view's rowCount() leaves it out).
  int TableRowCount() const { return table_.RowCount(); }
  void SetRowCount(int n);
  void AppendRow();
  void ResetToPlaceholder();
  void ClearSortState();
  void SortTable(int col, SortDirection direction);
  // Replaces the whole table (opening a project) in one reset.
  void ReplaceTable(ResultsTable table);

  // Column 1's case-insensitive collation; the user's locale unless a test sets another.
  void SetCollationLocale(const QLocale& locale);
  CollationRanker Ranker() const;

  // The model row of a table row and back.
  int ModelRow(int tableRow) const;
  int TableRow(int modelRow) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  // DisplayRole: the shown text; EditRole: the stored text (the editor starts from it).
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 signals:
  void sortStateChanged();

 private:
  // The collation weights of printable ASCII under collator_, worked out at the first sort.
  const std::vector<unsigned char>& AsciiWeights() const;

  ResultsTable table_;
  QCollator collator_;
  mutable std::optional<std::vector<unsigned char>> asciiWeights_;
};

}  // namespace corvenna
