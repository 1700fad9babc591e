/*
 * Presents the results table to Qt's views as an editable model and sorts it in the order of a
 * locale. Changes to the table go through methods here that pair them with the signals Qt
 * requires, so that views and selections stay in step. When the table has a header row, its row 0
 * is shown as column captions, and ModelRow and TableRow translate between the two numberings.
 * SortTable hands the table a function from Ranker, which turns texts into integer ranks; it uses
 * cached byte weights where they agree with the collator and sort keys elsewhere.
 */
#include "app/ResultsModel.h"

#include <QCollatorSortKey>
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <numeric>
#include <string_view>

namespace corvenna {

// Invalid UTF-8 becomes replacement characters, so such bytes do not survive a trip through
// QString and back. The length is passed along, so a NUL byte does not end the text.
QString FromBytes(std::string_view bytes) {
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string ToBytes(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

ResultsModel::ResultsModel(QObject* parent) : QAbstractTableModel(parent) {
  SetCollationLocale(QLocale());
}

// The cached weights belong to the old collator and must go with it; the next call of Ranker
// computes new ones. Rows already sorted stay where they are.
void ResultsModel::SetCollationLocale(const QLocale& locale) {
  collator_ = QCollator(locale);
  collator_.setCaseSensitivity(Qt::CaseInsensitive);
  asciiWeights_.reset();
}

namespace {

constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kLastPrintable = 0x7E;

// One collation weight per printable ASCII byte (0 for every other byte), valid when the collator
// orders every printable ASCII text exactly as the sequence of its bytes' weights: no byte is
// ignorable and no two bytes contract. That is checked on every text of one and two bytes; a
// locale that fails the check (Czech "ch", Danish "aa", ...) gets an empty table and the full
// collation.
std::vector<unsigned char> PrintableAsciiWeights(const QCollator& collator) {
  // In the C locale Qt's sort keys are case-sensitive while compare is not; that locale keeps the
  // sort keys alone, as before.
  if (collator.locale().language() == QLocale::C) return {};
  // Positions in this list stand for bytes less 0x20: the space is 0 and "A" is 33.
  std::vector<QString> singles;
  for (int c = kFirstPrintable; c <= kLastPrintable; ++c) singles.emplace_back(QChar(c));
  std::vector<int> bytes(singles.size());
  std::iota(bytes.begin(), bytes.end(), 0);
  // A stable sort keeps characters that compare equal in byte order, so "A" stays ahead of "a".
  // They end up next to each other, which the weight loop below relies on.
  std::stable_sort(bytes.begin(), bytes.end(), [&](int a, int b) {
    return collator.compare(singles[static_cast<std::size_t>(a)],
                            singles[static_cast<std::size_t>(b)]) < 0;
  });
  // A character that does not sort after the empty text is ignorable, and no weight could express
  // that. The list is sorted, so testing its smallest member is enough.
  if (collator.compare(singles[static_cast<std::size_t>(bytes[0])], QString()) <= 0) return {};
  std::vector<unsigned char> weights(256, 0);
  unsigned char weight = 0;
  // The weight rises only when a character differs from the one before it, so "A" and "a" share
  // one. It starts at 1, leaving 0 for bytes outside the range, and 95 characters cannot overflow
  // a byte.
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 0 || collator.compare(singles[static_cast<std::size_t>(bytes[i - 1])],
                                   singles[static_cast<std::size_t>(bytes[i])]) != 0)
      ++weight;
    weights[static_cast<std::size_t>(bytes[i]) + kFirstPrintable] = weight;
  }

  // Every text of one or two bytes, in weight order; neighbours must compare as their weights do.
  struct Probe {
    std::string weighted;
    QString text;
  };
  // 95 single characters and 95 * 95 pairs make 9120 texts, which is why the result is cached by
  // AsciiWeights.
  std::vector<Probe> probes;
  for (int a = kFirstPrintable; a <= kLastPrintable; ++a) {
    const auto wa = static_cast<char>(weights[static_cast<std::size_t>(a)]);
    probes.push_back({std::string(1, wa), QString(QChar(a))});
    for (int b = kFirstPrintable; b <= kLastPrintable; ++b) {
      const auto wb = static_cast<char>(weights[static_cast<std::size_t>(b)]);
      probes.push_back({std::string{wa, wb}, QString(QChar(a)) + QChar(b)});
    }
  }
  std::sort(probes.begin(), probes.end(),
            [](const Probe& x, const Probe& y) { return x.weighted < y.weighted; });
  // Checking neighbours is enough for the whole sorted list. Its order is ascending, so only 0 or
  // -1 can be expected; Czech puts "ch" after "ci", the collator answers 1 there, and the table is
  // rejected.
  for (std::size_t i = 1; i < probes.size(); ++i) {
    const int expected = probes[i - 1].weighted == probes[i].weighted ? 0 : -1;
    const int actual = collator.compare(probes[i - 1].text, probes[i].text);
    if ((actual > 0) - (actual < 0) != expected) return {};
  }
  return weights;
}

// Sorts indices of texts by the texts' bytes. The sort array holds each text's first 16 bytes
// after the prefix all share (URLs share "http"), so most comparisons read no text.
void SortByBytes(std::vector<int>& items, const std::vector<std::string_view>& texts) {
  // Also protects the read of items[0] below from an empty list.
  if (items.size() < 2) return;
  auto text = [&](int i) { return texts[static_cast<std::size_t>(i)]; };
  const std::string_view first = text(items[0]);
  std::size_t shared = first.size();
  // The shared length only shrinks and is capped by each text's size, so substr(shared) below is
  // in range for all of them.
  for (const int i : items) {
    const std::string_view t = text(i);
    shared = static_cast<std::size_t>(
        std::mismatch(first.begin(),
                      first.begin() + static_cast<std::ptrdiff_t>(std::min(shared, t.size())),
                      t.begin())
            .first -
        first.begin());
  }
  // The two words hold the first 16 bytes after the prefix, earliest byte highest, so comparing
  // integers gives the same order as comparing bytes. restLength counts everything after the
  // prefix, not just those 16.
  struct Key {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    std::size_t restLength = 0;
    int index = 0;
  };
  constexpr std::size_t kHeadBytes = 16;
  std::vector<Key> keys(items.size());
  for (std::size_t k = 0; k < items.size(); ++k) {
    const std::string_view rest = text(items[k]).substr(shared);
    std::uint64_t words[2] = {0, 0};
    for (std::size_t b = 0; b < kHeadBytes; ++b) {
      std::uint64_t& word = words[b / 8];
      // The shift happens even past the end of the text, which pads it with zeros: a rest of "ab"
      // gives high = 0x6162000000000000 and low = 0.
      word <<= 8;
      if (b < rest.size()) word |= static_cast<unsigned char>(rest[b]);
    }
    keys[k] = {words[0], words[1], rest.size(), items[k]};
  }
  std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
    if (a.high != b.high) return a.high < b.high;
    if (a.low != b.low) return a.low < b.low;
    // With equal words and one rest of at most 16 bytes, the shorter is a prefix of the longer.
    // Length also separates texts the padding makes look alike, such as "ab" and "ab" followed by
    // a NUL.
    if (a.restLength <= kHeadBytes || b.restLength <= kHeadBytes)
      return a.restLength < b.restLength;
    return text(a.index).substr(shared + kHeadBytes) < text(b.index).substr(shared + kHeadBytes);
  });
  // Equal texts may come out in any order; the ranker gives them the same rank afterwards.
  for (std::size_t k = 0; k < items.size(); ++k) items[k] = keys[k].index;
}

// An empty text passes, so it is ranked by weights, as an empty string ahead of all others in that
// list.
bool IsPrintableAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= kFirstPrintable && u <= kLastPrintable;
  });
}

}  // namespace

// Computed on first use and kept until the locale changes. An empty result is kept too, so a
// locale that fails the check is not checked again for each sort.
const std::vector<unsigned char>& ResultsModel::AsciiWeights() const {
  if (!asciiWeights_) asciiWeights_ = PrintableAsciiWeights(collator_);
  return *asciiWeights_;
}

// The returned function holds its own copies of the collator and weights, so it does not depend on
// the model afterwards. For each text it gives a rank at the same position, and texts that compare
// equal share one: "b", "a", "A" give 1, 0, 0.
CollationRanker ResultsModel::Ranker() const {
  // Printable ASCII texts (nearly every URL) are ranked by their bytes' weights, which the
  // collator was checked to agree with; only the other texts need the collator's sort keys, and
  // the two sorted lists are merged with the collator.
  return [collator = collator_,
          weights = AsciiWeights()](const std::vector<std::string_view>& texts) {
    std::vector<int> plain;
    std::vector<int> other;
    for (std::size_t i = 0; i < texts.size(); ++i)
      (!weights.empty() && IsPrintableAscii(texts[i]) ? plain : other)
          .push_back(static_cast<int>(i));

    // The weighted texts in one buffer: one allocation instead of one per text.
    std::size_t plainBytes = 0;
    for (const int i : plain) plainBytes += texts[static_cast<std::size_t>(i)].size();
    // Sized in full before any view into it is taken; growing it later could move the bytes and
    // leave those views dangling.
    std::string buffer(plainBytes, '\0');
    std::vector<std::string_view> weighted(texts.size());
    std::size_t used = 0;
    for (const int i : plain) {
      const std::string_view text = texts[static_cast<std::size_t>(i)];
      for (std::size_t b = 0; b < text.size(); ++b)
        buffer[used + b] = static_cast<char>(weights[static_cast<unsigned char>(text[b])]);
      weighted[static_cast<std::size_t>(i)] = std::string_view(buffer).substr(used, text.size());
      used += text.size();
    }
    SortByBytes(plain, weighted);

    std::vector<QString> otherTexts(texts.size());
    std::vector<QCollatorSortKey> keys;
    keys.reserve(other.size());
    // Position of each text's sort key; -1 marks a text ranked by weights, and compare below tells
    // the two kinds apart by it.
    std::vector<int> keyOf(texts.size(), -1);
    for (const int i : other) {
      QString& text = otherTexts[static_cast<std::size_t>(i)];
      text = FromBytes(texts[static_cast<std::size_t>(i)]);
      keyOf[static_cast<std::size_t>(i)] = static_cast<int>(keys.size());
      keys.push_back(collator.sortKey(text));
    }
    auto key = [&](int i) -> const QCollatorSortKey& {
      return keys[static_cast<std::size_t>(keyOf[static_cast<std::size_t>(i)])];
    };
    std::sort(other.begin(), other.end(), [&](int a, int b) { return key(a).compare(key(b)) < 0; });

    // The order between a text of each list; only a merge with other texts needs the plain ones
    // as QString.
    if (!other.empty()) {
      for (const int i : plain) {
        const std::string_view bytes = texts[static_cast<std::size_t>(i)];
        // Every byte here is printable ASCII, so Latin-1 gives the same characters as UTF-8 would.
        otherTexts[static_cast<std::size_t>(i)] =
            QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
      }
    }
    auto across = [&](int a, int b) {
      return collator.compare(otherTexts[static_cast<std::size_t>(a)],
                              otherTexts[static_cast<std::size_t>(b)]);
    };
    // Two texts of the same kind use the data their list was sorted by; only a mixed pair needs a
    // full comparison by the collator.
    auto compare = [&](int a, int b) {
      const bool aPlain = keyOf[static_cast<std::size_t>(a)] < 0;
      const bool bPlain = keyOf[static_cast<std::size_t>(b)] < 0;
      if (aPlain && bPlain)
        return weighted[static_cast<std::size_t>(a)].compare(weighted[static_cast<std::size_t>(b)]);
      if (!aPlain && !bPlain) return key(a).compare(key(b));
      return across(a, b);
    };

    std::vector<int> order;
    order.reserve(texts.size());
    // Both lists are already sorted under this comparison, so a single pass joins them.
    std::merge(plain.begin(), plain.end(), other.begin(), other.end(), std::back_inserter(order),
               [&](int a, int b) { return compare(a, b) < 0; });
    std::vector<int> ranks(texts.size());
    int rank = 0;
    // The rank rises only where neighbours differ. In English, "b", "é", "a", "B" are ordered a,
    // b, B, é, which gives the ranks 1, 2, 0, 1 in the order of the input.
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (i > 0 && compare(order[i - 1], order[i]) != 0) ++rank;
      ranks[static_cast<std::size_t>(order[i])] = rank;
    }
    return ranks;
  };
}

// With a header row, table row 3 is model row 2. The header itself would give -1, so callers must
// handle row 0 first, as SetCell does.
int ResultsModel::ModelRow(int tableRow) const {
  return table_.HasHeaderRow() ? tableRow - 1 : tableRow;
}

int ResultsModel::TableRow(int modelRow) const {
  return table_.HasHeaderRow() ? modelRow + 1 : modelRow;
}

// A position outside the table is ignored without a signal: Clear can shrink the table during a
// run, and a result for a removed row then has nowhere to go.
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

// At least one row always remains, and an unchanged count sends no signal.
void ResultsModel::SetRowCount(int n) {
  n = std::max(n, 1);
  if (n == table_.RowCount()) return;
  // Crossing the one-row boundary changes which row is the header: reset the whole view.
  if (n == 1 || table_.RowCount() == 1) {
    beginResetModel();
    table_.SetRowCount(n);
    endResetModel();
    return;
  }
  // Both counts leave out the header. Growing from 3 to 5 table rows gives 2 and 4, so model rows
  // 2 to 3 are announced; Qt takes the last row as inclusive. The table must change between the
  // begin and end calls.
  const int oldRows = table_.RowCount() - 1;
  const int newRows = n - 1;
  if (newRows > oldRows) {
    beginInsertRows({}, oldRows, newRows - 1);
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

// Ends with the header and one blank row. The header's texts are not touched, and SetCell skips
// default columns that the table does not have.
void ResultsModel::ResetToPlaceholder() {
  SetRowCount(2);
  for (int c = 0; c < ResultsTable::DefaultColumnCount; ++c) SetCell(c, 1, {});
  ClearSortState();
}

void ResultsModel::ClearSortState() {
  table_.ClearSortState();
  emit sortStateChanged();
}

// The signals enclose the whole sort and are sent as a pair even when no row moves. The persistent
// indexes are read after the first one, because views may create them in answer to it to remember
// their selection.
void ResultsModel::SortTable(int col, SortDirection direction) {
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  const QModelIndexList before = persistentIndexList();
  const std::vector<int> order = table_.SortTable(col, direction, Ranker());
  // Selection marks move with their rows: every persistent index follows its row.
  if (!order.empty() && !before.isEmpty()) {
    // order lists the old row for each new place, and this turns it round. An order of 2, 0, 1
    // becomes 1, 2, 0: the row that was at 2 is now at 0.
    std::vector<int> newPlace(order.size());
    for (std::size_t i = 0; i < order.size(); ++i)
      newPlace[static_cast<std::size_t>(order[i])] = static_cast<int>(i);
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& old : before)
      after << index(newPlace[static_cast<std::size_t>(old.row())], old.column());
    // The two lists must match item by item, which is why the loop keeps the order of before.
    changePersistentIndexList(before, after);
  }
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
  emit sortStateChanged();
}

// A full reset, since rows, columns and header may all differ; selections and persistent indexes
// do not survive it.
void ResultsModel::ReplaceTable(ResultsTable table) {
  beginResetModel();
  table_ = std::move(table);
  endResetModel();
  emit sortStateChanged();
}

// A table has no child items, so a valid parent has no rows.
int ResultsModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return table_.HasHeaderRow() ? table_.RowCount() - 1 : table_.RowCount();
}

int ResultsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : table_.ColCount();
}

// The view shows the text from GetCell, while an editor opens on the one from StoredCell, which is
// also what setData compares with and replaces.
QVariant ResultsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const int row = TableRow(index.row());
  switch (role) {
    case Qt::DisplayRole:
      return FromBytes(table_.GetCell(index.column(), row));
    case Qt::EditRole:
      return FromBytes(table_.StoredCell(index.column(), row));
    default:
      return {};
  }
}

// Closing an editor without a change returns false and sends no signal.
bool ResultsModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || role != Qt::EditRole) return false;
  const int row = TableRow(index.row());
  std::string bytes = ToBytes(value.toString());
  if (bytes == table_.StoredCell(index.column(), row)) return false;
  SetCell(index.column(), row, std::move(bytes));
  return true;
}

// Row numbers count from 1 and follow the position, not the row, so they stay in sequence after a
// sort. Without a header row the columns get an empty caption.
QVariant ResultsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical) return section + 1;
  if (!table_.HasHeaderRow()) return QString();
  return FromBytes(table_.GetCell(section, 0));
}

// Every valid cell is editable as far as the model is concerned; it knows nothing of a running
// job.
Qt::ItemFlags ResultsModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

}  // namespace corvenna
