/*
 * Presents a results table to Qt views and announces each change with the signals the views need.
 * The table counts its header as row 0 while the views count data rows only: SetCell,
 * SetRowOutcome and WriteRowResult take table rows, data and setData take model rows, and ModelRow
 * and TableRow convert between them. Changes of shape are made between the begin and end calls of
 * Qt's model protocol. What data returns for the custom roles is worked out on request from the
 * row's outcome, its change and the link dates callback, so a new state needs only a signal to
 * show up.
 */
#include "engine/ResultsModel.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/check/RowResults.h"
#include "core/check/RunSetup.h"
#include "engine/CollationRanker.h"
#include "engine/HistoryHint.h"

namespace corvenna {

namespace {

// The outcome and its details, one per line: the hint of a row.
QString OutcomeDetails(const RowOutcome& outcome) {
  QStringList lines{FromBytes(OutcomeLabel(outcome.kind))};
  // A status of 0 means there is no HTTP answer to show; the other lines are likewise added only
  // when their field holds something.
  if (outcome.httpStatus != 0)
    lines << QStringLiteral("HTTP %1 %2").arg(outcome.httpStatus).arg(FromBytes(outcome.reason));
  if (!outcome.error.empty()) lines << FromBytes(outcome.error);
  if (!outcome.finalUrl.empty()) lines << QStringLiteral("address: ") + FromBytes(outcome.finalUrl);
  if (outcome.redirects > 0) lines << QStringLiteral("redirects: %1").arg(outcome.redirects);
  if (!outcome.robots.empty()) lines << QStringLiteral("robots: ") + FromBytes(outcome.robots);
  if (!outcome.rel.empty()) lines << QStringLiteral("rel: ") + FromBytes(outcome.rel);
  if (outcome.anchorCut) lines << QStringLiteral("anchor text cut at 4 KiB");
  if (outcome.rendered) lines << QStringLiteral("found after the page's scripts ran");
  if (!outcome.renderFailed.empty())
    lines << QStringLiteral("the browser's look failed: ") + FromBytes(outcome.renderFailed);
  if (!outcome.checkedAt.empty())
    lines << QStringLiteral("checked %1 in %2 ms, %3 download(s)")
                 .arg(FromBytes(outcome.checkedAt))
                 .arg(outcome.fetchMillis)
                 .arg(outcome.attempts);
  return lines.join(QLatin1Char('\n'));
}

// Why search engines leave the page out, in words.
QString NotIndexableWords(const RowOutcome& outcome) {
  // The codes are matched by their exact text, and one not listed here is shown as it stands. Two
  // of them draw on another field of the outcome, the canonical address or the robots.txt rule.
  const std::string& reason = outcome.indexReason;
  if (reason == "noindex-meta") return QStringLiteral("noindex in a robots meta tag");
  if (reason == "noindex-header") return QStringLiteral("noindex in an X-Robots-Tag header");
  if (reason == "canonical-elsewhere")
    return QStringLiteral("its canonical address is ") + FromBytes(outcome.canonicalUrl);
  if (reason == "robots-txt-disallow")
    return QStringLiteral("robots.txt disallows it (%1)").arg(FromBytes(outcome.robotsRule));
  return FromBytes(reason);
}

// A text of a hint line, cut where a long one would stretch the hint across the screen.
QString HintPiece(const std::string& text) {
  // The limit counts UTF-16 units of the converted text, not bytes. A text of 80 units stays
  // whole, while one of 100 becomes its first 80 and an ellipsis.
  constexpr qsizetype kLongest = 80;
  const QString piece = FromBytes(text);
  return piece.size() <= kLongest ? piece : piece.left(kLongest) + QChar(0x2026);
}

// The link cell's notes on a linked row: why search engines leave its page out, and the page's
// links to your site when it holds more than one, the first few listed.
QString LinkNotes(const RowOutcome& outcome) {
  if (outcome.kind != Outcome::Linked) return {};
  QStringList lines;
  if (!outcome.indexable) lines << QStringLiteral("not indexable: ") + NotIndexableWords(outcome);
  if (outcome.linkCount > 1) {
    lines << QStringLiteral("%1 links to your site on this page").arg(outcome.linkCount);
    constexpr std::size_t kListed = 5;
    // The loop is bounded by the links actually held as well as by kListed, because linkCount is a
    // number of its own. With seven links held and counted, the note says 7 and lists five.
    for (std::size_t i = 0; i < std::min(kListed, outcome.links.size()); ++i) {
      const PageLink& link = outcome.links[i];
      // The number fills %1 first, then a single call fills the three texts together. A "%3"
      // inside an anchor text is therefore left alone, where chained calls would take it for a
      // placeholder.
      lines << QStringLiteral("%1. %2 %3 %4")
                   .arg(i + 1)
                   .arg(HintPiece(link.anchorText), QChar(0x2192), HintPiece(link.href));
    }
  }
  return lines.join(QLatin1Char('\n'));
}

// Attention is tested before Found, so a kind that needs attention gets that mark whatever else it
// is. Other kinds of change get no mark, just like a row without a change.
ResultsModel::ChangeMark MarkOf(const RowChange* change) {
  if (change == nullptr) return ResultsModel::ChangeMark::None;
  if (NeedsAttention(change->kind)) return ResultsModel::ChangeMark::Attention;
  if (change->kind == Change::Found) return ResultsModel::ChangeMark::Found;
  return ResultsModel::ChangeMark::None;
}

}  // namespace

ResultsModel::ResultsModel(QObject* parent) : QAbstractTableModel(parent) {
  SetCollationLocale(QLocale());
}

const RowChange* ResultsModel::RowChangeOf(int row) const {
  return table_.ChangeOf(row);
}

std::map<Change, int> ResultsModel::ChangeCounts() const {
  return corvenna::ChangeCounts(table_);
}

const RowOutcome* ResultsModel::RowOutcomeOf(int row) const {
  return table_.OutcomeOf(row);
}

void ResultsModel::SetRowOutcome(int row, RowOutcome outcome) {
  if (row < 0 || row >= table_.RowCount()) return;
  table_.SetOutcome(row, std::move(outcome));
  // A header in row 0 would become model row -1, which has no index, so no cell is announced for
  // it. For other rows the signal spans all columns, because the outcome roles answer the same in
  // each of them.
  if (row > 0 || !table_.HasHeaderRow()) {
    emit dataChanged(index(ModelRow(row), 0), index(ModelRow(row), table_.ColCount() - 1));
  }
  emit outcomesChanged();
}

void ResultsModel::WriteRowResult(const RowResult& result) {
  const int row = result.row;
  if (row < 0 || row >= table_.RowCount()) return;
  // The qualified name reaches the free function that fills the table; without it the call would
  // resolve to this member.
  corvenna::WriteRowResult(table_, result);
  if (row > 0 || !table_.HasHeaderRow())
    emit dataChanged(index(ModelRow(row), 0), index(ModelRow(row), table_.ColCount() - 1));
  emit outcomesChanged();
}

void ResultsModel::ClearRowOutcomes() {
  table_.ClearRowStates();
  // An empty model has no first or last cell to name in the signal. outcomesChanged goes out in
  // either case, so that totals are worked out again.
  if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
  emit outcomesChanged();
}

std::map<Outcome, int> ResultsModel::OutcomeCounts(int* linkedNotIndexable) const {
  return corvenna::OutcomeCounts(table_, linkedNotIndexable);
}

void ResultsModel::SetCollationLocale(const QLocale& locale) {
  // Only later sorts use the new collator; the rows keep their present order until SortTable runs
  // again.
  collator_ = UrlCollator(locale);
}

CollationRanker ResultsModel::Ranker() const {
  // The ranker holds its own copy of the collator, so a later change of locale does not affect one
  // already handed out.
  return RankerOf(collator_);
}

// With a header, table row 3 is model row 2; without one the two numbers are equal. TableRow is
// the inverse.
int ResultsModel::ModelRow(int tableRow) const {
  return table_.HasHeaderRow() ? tableRow - 1 : tableRow;
}

int ResultsModel::TableRow(int modelRow) const {
  return table_.HasHeaderRow() ? modelRow + 1 : modelRow;
}

void ResultsModel::SetCell(int col, int row, std::string text) {
  if (row < 0 || row >= table_.RowCount() || col < 0 || col >= table_.ColCount()) return;
  table_.SetCell(col, row, std::move(text));
  // The header is not a model row, so views learn of its new text through the header signal
  // instead of dataChanged.
  if (row == 0 && table_.HasHeaderRow()) {
    emit headerDataChanged(Qt::Horizontal, col, col);
  } else {
    const QModelIndex cell = index(ModelRow(row), col);
    emit dataChanged(cell, cell);
  }
}

void ResultsModel::SetRowCount(int n) {
  // The table keeps at least one row, so a request for 0 or less is treated as 1.
  n = std::max(n, 1);
  if (n == table_.RowCount()) return;
  // Crossing the one-row boundary changes which row is the header: reset the whole view.
  if (n == 1 || table_.RowCount() == 1) {
    beginResetModel();
    table_.SetRowCount(n);
    endResetModel();
    return;
  }
  // Both counts leave out the header, as model rows do. Growing from 4 to 6 table rows gives 3 and
  // 5, so model rows 3 to 4 are inserted; shrinking back removes the same two.
  const int oldRows = table_.RowCount() - 1;
  const int newRows = n - 1;
  if (newRows > oldRows) {
    beginInsertRows({}, oldRows, newRows - 1);
    // The table must change between the begin and end calls, since views rely on the old count
    // before and the new one after.
    table_.SetRowCount(n);
    endInsertRows();
  } else {
    beginRemoveRows({}, newRows, oldRows - 1);
    table_.SetRowCount(n);
    endRemoveRows();
  }
}

void ResultsModel::AppendRow() {
  SetRowCount(table_.RowCount() + 1);
}

void ResultsModel::ResetToPlaceholder() {
  SetRowCount(2);
  // SetRowCount does nothing when there are two rows already, so the remaining data row is emptied
  // here cell by cell.
  for (int c = 0; c < ResultsTable::DefaultColumnCount; ++c) SetCell(c, 1, {});
  ClearSortState();
  ClearRowOutcomes();
}

void ResultsModel::ClearSortState() {
  table_.ClearSortState();
  emit sortStateChanged();
}

std::vector<int> ResultsModel::SortTable(int col, SortDirection direction) {
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  // Read after the signal above and before the sort: a view may create persistent indexes in
  // answer to that signal, and their rows must still be the old ones.
  const QModelIndexList before = persistentIndexList();
  // The rows' outcomes and changes move with them.
  const std::vector<int> order = table_.SortTable(col, direction, Ranker());
  // Selection marks move with their rows: every persistent index follows its row.
  if (!order.empty() && !before.isEmpty()) {
    // order lists the old row at each new place, and this turns it round. For the order 2, 0, 1
    // the new places are 1, 2, 0, so an index on row 2 moves to row 0. An empty order moves no
    // index.
    std::vector<int> newPlace(order.size());
    for (std::size_t i = 0; i < order.size(); ++i)
      newPlace[static_cast<std::size_t>(order[i])] = static_cast<int>(i);
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& old : before)
      after << index(newPlace[static_cast<std::size_t>(old.row())], old.column());
    changePersistentIndexList(before, after);
  }
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
  emit sortStateChanged();
  return order;
}

void ResultsModel::ReplaceTable(ResultsTable table) {
  beginResetModel();
  table_ = std::move(table);
  // Outcomes and changes that came with the new table are dropped before the views read it. The
  // signals follow endResetModel, so their listeners find the finished table.
  table_.ClearRowStates();
  endResetModel();
  emit sortStateChanged();
  emit outcomesChanged();
}

void ResultsModel::EditTable(const std::function<void(ResultsTable& table)>& edit) {
  // The callback may change any cell or the table's shape, so the whole model is reset and
  // persistent indexes become invalid. It should work on the table it is given, not through this
  // model's setters, whose signals would fall inside the reset.
  beginResetModel();
  edit(table_);
  endResetModel();
}

int ResultsModel::rowCount(const QModelIndex& parent) const {
  // The table is flat: a cell has no children, and only the invalid root index has rows.
  if (parent.isValid()) return 0;
  return table_.HasHeaderRow() ? table_.RowCount() - 1 : table_.RowCount();
}

int ResultsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : table_.ColCount();
}

QVariant ResultsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const int row = TableRow(index.row());
  switch (role) {
    case Qt::DisplayRole:
      return FromBytes(table_.GetCell(index.column(), row));
    case Qt::EditRole:
      // The editor gets the stored text, which can differ from the displayed one; setData compares
      // against this same stored text.
      return FromBytes(table_.StoredCell(index.column(), row));
    case OutcomeRole:
      if (const RowOutcome* outcome = RowOutcomeOf(row))
        return FromBytes(OutcomeName(outcome->kind));
      return {};
    case OutcomeNoteRole:
      // Only a row whose page could not be checked reads differently from its cells.
      if (const RowOutcome* outcome = RowOutcomeOf(row);
          outcome && !PageWasRead(outcome->kind) && outcome->kind != Outcome::NotChecked)
        return FromBytes(OutcomeNote(*outcome));
      return {};
    case OutcomeDetailsRole:
      if (const RowOutcome* outcome = RowOutcomeOf(row)) return OutcomeDetails(*outcome);
      return {};
    case LinkNotesRole:
      if (const RowOutcome* outcome = RowOutcomeOf(row)) return LinkNotes(*outcome);
      return {};
    case NotIndexableRole:
      return LinkedButNotIndexable(RowOutcomeOf(row));
    case ChangeRole:
      if (const RowChange* change = RowChangeOf(row)) return FromBytes(ChangeName(change->kind));
      return {};
    case ChangeMarkRole:
      return static_cast<int>(MarkOf(RowChangeOf(row)));
    case ChangeDetailsRole:
      if (const RowChange* change = RowChangeOf(row)) {
        // The sentence is built from the cells before the check and the row's cells as they are
        // now, so later edits to the row show in it.
        QString details =
            FromBytes(ChangeSentence(change->kind, change->before, CellsOfRow(table_, row)));
        if (const RowOutcome* outcome = RowOutcomeOf(row))
          details += QLatin1Char('\n') + OutcomeDetails(*outcome);
        return details;
      }
      return {};
    case HistoryHintRole:
      if (linkDates_) {
        // The callback and the date are consulted at each request, so "today" in the hint stays
        // right when the window is open past midnight.
        if (const std::optional<LinkDates> dates = linkDates_(CellsOfRow(table_, row)))
          return LinkHistoryHint(*dates, QDate::currentDate());
      }
      return {};
    default:
      return {};
  }
}

bool ResultsModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || role != Qt::EditRole) return false;
  const int row = TableRow(index.row());
  std::string bytes = ToBytes(value.toString());
  // Closing the editor on unchanged text ends here, without a write or a signal.
  if (bytes == table_.StoredCell(index.column(), row)) return false;
  SetCell(index.column(), row, std::move(bytes));
  return true;
}

QVariant ResultsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Hints are kept by column number and apply to the horizontal header only; a column without one
  // gives an invalid value, which shows no tooltip.
  if (role == Qt::ToolTipRole && orientation == Qt::Horizontal) {
    const auto hint = headerHints_.find(section);
    return hint == headerHints_.end() ? QVariant() : QVariant(hint->second);
  }
  if (role != Qt::DisplayRole) return {};
  // Rows are numbered from 1 without the header, so the first data row reads 1.
  if (orientation == Qt::Vertical) return section + 1;
  if (!table_.HasHeaderRow()) return QString();
  return FromBytes(table_.GetCell(section, 0));
}

void ResultsModel::SetLinkDates(LinkDatesOf dates) {
  linkDates_ = std::move(dates);
  // Any row's history hint may differ under the new callback, so all cells are announced.
  if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

void ResultsModel::SetHeaderHint(int column, const QString& hint) {
  // An empty hint removes the entry, so headerData finds none for that column.
  if (hint.isEmpty())
    headerHints_.erase(column);
  else
    headerHints_[column] = hint;
  emit headerDataChanged(Qt::Horizontal, column, column);
}

Qt::ItemFlags ResultsModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

}  // namespace corvenna
