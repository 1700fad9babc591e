#pragma once

#include <QAbstractTableModel>
#include <QCollator>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/check/RowChange.h"
#include "core/check/RowCheck.h"
#include "core/check/RowOutcome.h"
#include "core/history/LinkHistory.h"

#include "core/table/ResultsTable.h"
#include "engine/ByteText.h"

namespace corvenna {

// Adapts the results table for a QTableView: the table's row 0 is the view's header, data row r is
// the model's row r - 1 (a table with a single row shows it as a data row under an empty header).
// Every change to the table goes through here so that views hear of it.
class ResultsModel final : public QAbstractTableModel {
  Q_OBJECT

 public:
  // What the view asks beyond the cells' texts. None of it is a cell: no file ever holds it.
  enum Role {
    OutcomeRole = Qt::UserRole + 1,  // the row's outcome name ("page-gone"), when it has one
    OutcomeNoteRole,                 // a few words for a row whose page could not be checked
    OutcomeDetailsRole,              // the outcome and its details, one per line, for the hint
    ChangeRole,                      // the change since the row's last check ("lost"), if any
    ChangeMarkRole,                  // the ChangeMark of the row's change, as an int
    ChangeDetailsRole,               // the change in a sentence, then the outcome's details
    HistoryHintRole,                 // the link's dates in the link history, for the hint
    // For a linked row: why search engines leave its page out, and the page's links to your site
    // when it holds several, for the link cell's hint; empty when neither applies.
    LinkNotesRole,
    NotIndexableRole,  // true for a linked row whose page search engines leave out
  };

  // The mark a changed row gets in the No. column.
  enum class ChangeMark {
    None,       // unchanged, or a change that needs no look (anchor text, now followed)
    Attention,  // lost, now nofollow, page down
    Found,      // linked now and not before
  };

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
  // Returns, for each data row's new place (0 for row 1), the place it had before; empty when
  // nothing moved.
  std::vector<int> SortTable(int col, SortDirection direction);
  // Replaces the whole table (opening a project) in one reset.
  void ReplaceTable(ResultsTable table);
  // Changes the table's rows in one reset (filling it from a list); rows that are new have no
  // outcome or change yet.
  void EditTable(const std::function<void(ResultsTable& table)>& edit);

  // The outcome of the row's last check; it moves with the row when the table is sorted and is
  // dropped when the table is cleared or replaced.
  const RowOutcome* RowOutcomeOf(int row) const;
  void SetRowOutcome(int row, RowOutcome outcome);
  // Writes a checked row's cells (columns 0 and 2 to 5) and its outcome; a row that could not be
  // checked keeps its cells and is marked so. A result that carries the row's previous cells also
  // keeps the row's change since then.
  void WriteRowResult(const RowResult& result);
  // Forgets every row's outcome and change (a new run starts).
  void ClearRowOutcomes();
  // How many rows have each outcome; with `linkedNotIndexable`, in the same pass, how many linked
  // rows are on pages search engines leave out.
  std::map<Outcome, int> OutcomeCounts(int* linkedNotIndexable = nullptr) const;

  // The row's change since its last check, when the last run compared and found one; like the
  // outcome it moves with the row, is never saved, and goes with the next run or a clear.
  const RowChange* RowChangeOf(int row) const;
  // How many rows have each change.
  std::map<Change, int> ChangeCounts() const;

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
  // ToolTipRole of a column header: its hint, which SetHeaderHint sets; none by default.
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  void SetHeaderHint(int column, const QString& hint);
  // Where HistoryHintRole finds each row's dates; none by default.
  void SetLinkDates(LinkDatesOf dates);
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 signals:
  void sortStateChanged();
  void outcomesChanged();

 private:
  ResultsTable table_;
  QCollator collator_;
  std::map<int, QString> headerHints_;
  LinkDatesOf linkDates_;
};

}  // namespace corvenna
