#include "engine/ResultsModel.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "engine/CollationRanker.h"

namespace corvenna {

namespace {

// The outcome and its details, one per line: the hint of a row.
QString OutcomeDetails(const RowOutcome& outcome) {
  QStringList lines{FromBytes(OutcomeLabel(outcome.kind))};
  if (outcome.httpStatus != 0)
    lines << QStringLiteral("HTTP %1 %2").arg(outcome.httpStatus).arg(FromBytes(outcome.reason));
  if (!outcome.error.empty()) lines << FromBytes(outcome.error);
  if (!outcome.finalUrl.empty()) lines << QStringLiteral("address: ") + FromBytes(outcome.finalUrl);
  if (outcome.redirects > 0) lines << QStringLiteral("redirects: %1").arg(outcome.redirects);
  if (!outcome.robots.empty()) lines << QStringLiteral("robots: ") + FromBytes(outcome.robots);
  if (!outcome.rel.empty()) lines << QStringLiteral("rel: ") + FromBytes(outcome.rel);
  if (!outcome.checkedAt.empty())
    lines << QStringLiteral("checked %1 in %2 ms, %3 download(s)")
                 .arg(FromBytes(outcome.checkedAt))
                 .arg(outcome.fetchMillis)
                 .arg(outcome.attempts);
  return lines.join(QLatin1Char('\n'));
}

ResultsModel::ChangeMark MarkOf(const RowChange* change) {
  if (change == nullptr) return ResultsModel::ChangeMark::None;
  if (NeedsAttention(change->kind)) return ResultsModel::ChangeMark::Attention;
  if (change->kind == Change::Found) return ResultsModel::ChangeMark::Found;
  return ResultsModel::ChangeMark::None;
}

}  // namespace

ResultsModel::ResultsModel(QObject* parent) : QAbstractTableModel(parent) {
  SetCollationLocale(QLocale());
  outcomes_.resize(static_cast<std::size_t>(table_.RowCount()));
  changes_.resize(static_cast<std::size_t>(table_.RowCount()));
}

const RowChange* ResultsModel::RowChangeOf(int row) const {
  if (row < 0 || row >= static_cast<int>(changes_.size())) return nullptr;
  const auto& change = changes_[static_cast<std::size_t>(row)];
  return change ? &*change : nullptr;
}

std::map<Change, int> ResultsModel::ChangeCounts() const {
  std::map<Change, int> counts;
  for (std::size_t row = table_.HasHeaderRow() ? 1 : 0; row < changes_.size(); ++row)
    if (changes_[row]) ++counts[changes_[row]->kind];
  return counts;
}

const RowOutcome* ResultsModel::RowOutcomeOf(int row) const {
  if (row < 0 || row >= static_cast<int>(outcomes_.size())) return nullptr;
  const auto& outcome = outcomes_[static_cast<std::size_t>(row)];
  return outcome ? &*outcome : nullptr;
}

void ResultsModel::SetRowOutcome(int row, RowOutcome outcome) {
  if (row < 0 || row >= table_.RowCount()) return;
  outcomes_[static_cast<std::size_t>(row)] = std::move(outcome);
  if (row > 0 || !table_.HasHeaderRow()) {
    emit dataChanged(index(ModelRow(row), 0), index(ModelRow(row), table_.ColCount() - 1));
  }
  emit outcomesChanged();
}

void ResultsModel::WriteRowResult(const RowResult& result) {
  const int row = result.row;
  if (!result.checked) {
    RowOutcome unchecked = result.outcome;
    unchecked.kind = Outcome::NotChecked;
    SetRowOutcome(row, std::move(unchecked));
    return;
  }
  SetCell(0, row, ".");
  SetCell(2, row, result.pageRank);
  SetCell(3, row, result.linkCell);
  SetCell(4, row, result.backlink);
  SetCell(5, row, result.doFollow);
  if (result.previous && row < static_cast<int>(changes_.size())) {
    const Change change =
        ChangeOfRow(*result.previous, CellsOfRow(table_, row), result.outcome.kind);
    auto& kept = changes_[static_cast<std::size_t>(row)];
    if (change == Change::Unchanged)
      kept.reset();
    else
      kept = RowChange{change, *result.previous};
  }
  SetRowOutcome(row, result.outcome);
}

void ResultsModel::ClearRowOutcomes() {
  outcomes_.assign(static_cast<std::size_t>(table_.RowCount()), std::nullopt);
  changes_.assign(static_cast<std::size_t>(table_.RowCount()), std::nullopt);
  if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
  emit outcomesChanged();
}

std::map<Outcome, int> ResultsModel::OutcomeCounts() const {
  std::map<Outcome, int> counts;
  for (std::size_t row = table_.HasHeaderRow() ? 1 : 0; row < outcomes_.size(); ++row)
    if (outcomes_[row]) ++counts[outcomes_[row]->kind];
  return counts;
}

void ResultsModel::SetCollationLocale(const QLocale& locale) {
  collator_ = QCollator(locale);
  collator_.setCaseSensitivity(Qt::CaseInsensitive);
  asciiWeights_.reset();
}

const std::vector<unsigned char>& ResultsModel::AsciiWeights() const {
  if (!asciiWeights_) asciiWeights_ = PrintableAsciiWeights(collator_);
  return *asciiWeights_;
}

CollationRanker ResultsModel::Ranker() const {
  return
      [collator = collator_, weights = AsciiWeights()](const std::vector<std::string_view>& texts) {
        return CollationRanks(collator, weights, texts);
      };
}

int ResultsModel::ModelRow(int tableRow) const {
  return table_.HasHeaderRow() ? tableRow - 1 : tableRow;
}

int ResultsModel::TableRow(int modelRow) const {
  return table_.HasHeaderRow() ? modelRow + 1 : modelRow;
}

void ResultsModel::SetCell(int col, int row, std::string text) {
  if (row < 0 || row >= table_.RowCount() || col < 0 || col >= table_.ColCount()) return;
  table_.SetCell(col, row, std::move(text));
  if (row == 0 && table_.HasHeaderRow()) {
    emit headerDataChanged(Qt::Horizontal, col, col);
  } else {
    const QModelIndex cell = index(ModelRow(row), col);
    emit dataChanged(cell, cell);
  }
}

void ResultsModel::SetRowCount(int n) {
  n = std::max(n, 1);
  if (n == table_.RowCount()) return;
  // Crossing the one-row boundary changes which row is the header: reset the whole view.
  if (n == 1 || table_.RowCount() == 1) {
    beginResetModel();
    table_.SetRowCount(n);
    outcomes_.resize(static_cast<std::size_t>(n));
    changes_.resize(static_cast<std::size_t>(n));
    endResetModel();
    return;
  }
  const int oldRows = table_.RowCount() - 1;
  const int newRows = n - 1;
  if (newRows > oldRows) {
    beginInsertRows({}, oldRows, newRows - 1);
    table_.SetRowCount(n);
    outcomes_.resize(static_cast<std::size_t>(n));
    changes_.resize(static_cast<std::size_t>(n));
    endInsertRows();
  } else {
    beginRemoveRows({}, newRows, oldRows - 1);
    table_.SetRowCount(n);
    outcomes_.resize(static_cast<std::size_t>(n));
    changes_.resize(static_cast<std::size_t>(n));
    endRemoveRows();
  }
}

void ResultsModel::AppendRow() {
  SetRowCount(table_.RowCount() + 1);
}

void ResultsModel::ResetToPlaceholder() {
  SetRowCount(2);
  for (int c = 0; c < ResultsTable::DefaultColumnCount; ++c) SetCell(c, 1, {});
  ClearSortState();
  ClearRowOutcomes();
}

void ResultsModel::ClearSortState() {
  table_.ClearSortState();
  emit sortStateChanged();
}

void ResultsModel::SortTable(int col, SortDirection direction) {
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  const QModelIndexList before = persistentIndexList();
  const std::vector<int> order = table_.SortTable(col, direction, Ranker());
  // The outcomes move with their rows.
  if (!order.empty() && outcomes_.size() == order.size() + 1) {
    std::vector<std::optional<RowOutcome>> moved;
    moved.reserve(outcomes_.size());
    moved.push_back(std::move(outcomes_.front()));
    for (const int old : order)
      moved.push_back(std::move(outcomes_.at(static_cast<std::size_t>(old) + 1)));
    outcomes_ = std::move(moved);
  }
  if (!order.empty() && changes_.size() == order.size() + 1) {
    std::vector<std::optional<RowChange>> moved;
    moved.reserve(changes_.size());
    moved.push_back(std::move(changes_.front()));
    for (const int old : order)
      moved.push_back(std::move(changes_.at(static_cast<std::size_t>(old) + 1)));
    changes_ = std::move(moved);
  }
  // Selection marks move with their rows: every persistent index follows its row.
  if (!order.empty() && !before.isEmpty()) {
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
}

void ResultsModel::ReplaceTable(ResultsTable table) {
  beginResetModel();
  table_ = std::move(table);
  outcomes_.assign(static_cast<std::size_t>(table_.RowCount()), std::nullopt);
  changes_.assign(static_cast<std::size_t>(table_.RowCount()), std::nullopt);
  endResetModel();
  emit sortStateChanged();
  emit outcomesChanged();
}

int ResultsModel::rowCount(const QModelIndex& parent) const {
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
    case ChangeRole:
      if (const RowChange* change = RowChangeOf(row)) return FromBytes(ChangeName(change->kind));
      return {};
    case ChangeMarkRole:
      return static_cast<int>(MarkOf(RowChangeOf(row)));
    case ChangeDetailsRole:
      if (const RowChange* change = RowChangeOf(row)) {
        QString details =
            FromBytes(ChangeSentence(change->kind, change->before, CellsOfRow(table_, row)));
        if (const RowOutcome* outcome = RowOutcomeOf(row))
          details += QLatin1Char('\n') + OutcomeDetails(*outcome);
        return details;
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
  if (bytes == table_.StoredCell(index.column(), row)) return false;
  SetCell(index.column(), row, std::move(bytes));
  return true;
}

QVariant ResultsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical) return section + 1;
  if (!table_.HasHeaderRow()) return QString();
  return FromBytes(table_.GetCell(section, 0));
}

Qt::ItemFlags ResultsModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

}  // namespace corvenna
