#include "core/table/ResultsTable.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <string_view>

namespace corvenna {
namespace {

bool IsBlank(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) <= 32; });
}

int CompareBytes(std::string_view a, std::string_view b) {
  const int c = a.compare(b);  // char_traits<char> compares as unsigned char
  return (c > 0) - (c < 0);
}

char FoldAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// Used when no locale ranker is given: ASCII case folding, then bytes.
std::vector<int> AsciiFoldRanks(const std::vector<std::string_view>& texts) {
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
    if (i > 0 && folded[order[i]] != folded[order[i - 1]]) ++rank;
    ranks[order[i]] = rank;
  }
  return ranks;
}

// The PageRank column orders as numbers: an empty cell first, as an empty text would sort, then
// the numbers by value ("9" before "10"), then any other text by its bytes.
std::vector<int> PageRankRanks(const std::vector<std::string_view>& texts) {
  struct Key {
    int kind;               // 0 empty, 1 a number, 2 any other text
    std::string_view text;  // a number without its leading zeros
    bool operator<(const Key& other) const {
      if (kind != other.kind) return kind < other.kind;
      if (kind == 1 && text.size() != other.text.size()) return text.size() < other.text.size();
      return text < other.text;
    }
    bool operator==(const Key& other) const = default;
  };
  std::vector<Key> keys(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string_view text = texts[i];
    const bool number = !text.empty() && std::all_of(text.begin(), text.end(),
                                                     [](char c) { return c >= '0' && c <= '9'; });
    if (text.empty()) {
      keys[i] = {0, text};
    } else if (number) {
      const std::size_t digits = text.find_first_not_of('0');
      keys[i] = {1, digits == std::string_view::npos ? std::string_view() : text.substr(digits)};
    } else {
      keys[i] = {2, text};
    }
  }
  std::vector<int> order(texts.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](int a, int b) { return keys[a] < keys[b]; });
  std::vector<int> ranks(texts.size());
  int rank = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i > 0 && !(keys[order[i]] == keys[order[i - 1]])) ++rank;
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
  const std::vector<std::string>& header = HeaderTexts();
  const std::vector<std::string_view> cells(header.begin(), header.end());
  rows_.emplace_back(cells);
  rows_.emplace_back();
  states_.resize(rows_.size());
}

ResultsTable::ResultsTable(const ResultsTable& other)
    : rows_(other.rows_), colCount_(other.colCount_), sort_(other.sort_) {
  states_.reserve(other.states_.size());
  for (const auto& state : other.states_)
    states_.push_back(state ? std::make_unique<RowState>(*state) : nullptr);
}

ResultsTable& ResultsTable::operator=(const ResultsTable& other) {
  if (this != &other) *this = ResultsTable(other);
  return *this;
}

void ResultsTable::SetRowCount(int n) {
  rows_.resize(static_cast<std::size_t>(std::max(n, 1)));
  states_.resize(rows_.size());
}

void ResultsTable::SetColCount(int n) {
  const int old = colCount_;
  colCount_ = std::max(n, 1);
  // Cells past the new width are dropped, so widening again shows them empty.
  if (colCount_ < old)
    for (auto& row : rows_) row.KeepCells(static_cast<std::size_t>(colCount_));
}

std::string ResultsTable::GetCell(int col, int row) const {
  const std::string_view stored = StoredCell(col, row);
  if (col == 0 && row > 0 && !IsBlank(stored)) return std::to_string(row);
  return std::string(stored);
}

std::string_view ResultsTable::StoredCell(int col, int row) const {
  if (row < 0 || row >= RowCount() || col < 0 || col >= colCount_) return "";
  return rows_[static_cast<std::size_t>(row)].Cell(static_cast<std::size_t>(col));
}

void ResultsTable::SetCell(int col, int row, std::string_view text) {
  if (row < 0 || row >= RowCount() || col < 0 || col >= colCount_) return;
  rows_[static_cast<std::size_t>(row)].SetCell(static_cast<std::size_t>(col), text);
}

void ResultsTable::SetCells(int row, std::span<const std::string_view> cells) {
  if (row < 0 || row >= RowCount()) return;
  rows_[static_cast<std::size_t>(row)].SetFirstCells(
      cells.first(std::min(cells.size(), static_cast<std::size_t>(colCount_))));
}

void ResultsTable::AppendRow() {
  rows_.emplace_back();
  states_.emplace_back();
}

const RowOutcome* ResultsTable::OutcomeOf(int row) const {
  if (row < 0 || row >= RowCount()) return nullptr;
  const auto& state = states_[static_cast<std::size_t>(row)];
  return state && state->outcome ? &*state->outcome : nullptr;
}

const RowChange* ResultsTable::ChangeOf(int row) const {
  if (row < 0 || row >= RowCount()) return nullptr;
  const auto& state = states_[static_cast<std::size_t>(row)];
  return state && state->change ? &*state->change : nullptr;
}

void ResultsTable::SetOutcome(int row, RowOutcome outcome) {
  if (row < 0 || row >= RowCount()) return;
  auto& state = states_[static_cast<std::size_t>(row)];
  if (!state) state = std::make_unique<RowState>();
  state->outcome = std::move(outcome);
}

void ResultsTable::SetChange(int row, std::optional<RowChange> change) {
  if (row < 0 || row >= RowCount()) return;
  auto& state = states_[static_cast<std::size_t>(row)];
  if (!state) state = std::make_unique<RowState>();
  state->change = std::move(change);
}

void ResultsTable::ClearRowStates() {
  for (auto& state : states_) state.reset();
}

void ResultsTable::ResetToPlaceholder() {
  SetRowCount(2);
  for (int c = 0; c < DefaultColumnCount; ++c) SetCell(c, 1, {});
  ClearRowStates();
  ClearSortState();
}

bool ResultsTable::HasRows() const {
  return RowCount() != 2 || (!GetCell(1, 1).empty() && !GetCell(3, 1).empty());
}

std::vector<int> ResultsTable::SortTable(int col, SortDirection direction,
                                         const CollationRanker& ranker) {
  sort_.Column = col;
  sort_.Direction = direction;
  if (col < 0 || col >= colCount_ || RowCount() < 3) return {};

  const int first = 1;
  const int count = RowCount() - first;
  // Column 0 is compared by the text it shows before the sort: its position.
  std::vector<std::string> shownNumbers;
  if (col == 0) {
    shownNumbers.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
      shownNumbers[static_cast<std::size_t>(i)] = GetCell(0, first + i);
  }
  // The URL column's collation is computed once per row, not once per comparison.
  std::vector<int> urlRanks;
  if (col <= kUrlColumn && kUrlColumn < colCount_) {
    std::vector<std::string_view> urls(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
      urls[static_cast<std::size_t>(i)] = StoredCell(kUrlColumn, first + i);
    urlRanks = ranker ? ranker(urls) : AsciiFoldRanks(urls);
  }
  std::vector<int> pageRankRanks;
  if (col <= kPageRankColumn && kPageRankColumn < colCount_) {
    std::vector<std::string_view> ranks(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
      ranks[static_cast<std::size_t>(i)] = StoredCell(kPageRankColumn, first + i);
    pageRankRanks = PageRankRanks(ranks);
  }

  auto cell = [&](int index, int c) -> std::string_view {
    if (c == 0 && !shownNumbers.empty()) return shownNumbers[static_cast<std::size_t>(index)];
    return rows_[static_cast<std::size_t>(first + index)].Cell(static_cast<std::size_t>(c));
  };

  // The rows are ordered one column at a time: by the sort column, then each run of equal cells
  // by the next column, and so on, which is the comparison "ties broken to the right". Each pass
  // compares a key held in the sort array (the cell's first bytes after the prefix the whole run
  // shares), so the link cells' common "<a href=..." is read once per run, not per comparison.
  struct Key {
    // Big-endian bytes after the shared prefix, zero-padded (16 hold "not found</a>"); or the rank.
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    std::uint32_t restLength = 0;  // bytes after the shared prefix
    int index = 0;
  };
  constexpr std::uint32_t kHeadBytes = 2 * sizeof(std::uint64_t);
  const bool descending = direction == SortDirection::Descending;
  std::vector<int> order(static_cast<std::size_t>(count));
  std::iota(order.begin(), order.end(), 0);
  std::vector<Key> keys(order.size());
  std::vector<std::string_view> views(order.size());

  auto sortRange = [&](auto& self, std::size_t begin, std::size_t end, int c) -> void {
    if (end - begin < 2 || c >= colCount_) return;
    const bool ranked = c == kUrlColumn || c == kPageRankColumn;
    std::size_t shared = 0;
    if (!ranked) {
      // Each cell is reached once here; the key pass below reads the views. After a sort the rows
      // lie in random places, so the row and then its bytes are fetched ahead in two steps;
      // waiting on each in turn is what made this pass slow.
      const bool stored = !(c == 0 && !shownNumbers.empty());
      for (std::size_t i = begin; i < end; ++i) {
        if (stored) {
          if (i + 16 < end)
            __builtin_prefetch(&rows_[static_cast<std::size_t>(first + order[i + 16])]);
          if (i + 8 < end)
            __builtin_prefetch(rows_[static_cast<std::size_t>(first + order[i + 8])].Data());
        }
        views[i] = cell(order[i], c);
      }
      const std::string_view firstCell = views[begin];
      shared = firstCell.size();
      for (std::size_t i = begin + 1; i < end; ++i) {
        const std::string_view text = views[i];
        const std::size_t n = std::min(shared, text.size());
        if (std::memcmp(firstCell.data(), text.data(), n) == 0) {
          shared = n;
          continue;
        }
        shared = static_cast<std::size_t>(
            std::mismatch(firstCell.begin(), firstCell.begin() + static_cast<std::ptrdiff_t>(n),
                          text.begin())
                .first -
            firstCell.begin());
      }
    }
    for (std::size_t i = begin; i < end; ++i) {
      Key& key = keys[i];
      key.index = order[i];
      if (ranked) {
        const std::vector<int>& ranks = c == kUrlColumn ? urlRanks : pageRankRanks;
        key.high = static_cast<std::uint64_t>(ranks[static_cast<std::size_t>(key.index)]);
        key.low = 0;
        key.restLength = 0;
        continue;
      }
      const std::string_view rest = views[i].substr(shared);
      key.restLength = static_cast<std::uint32_t>(std::min<std::size_t>(rest.size(), UINT32_MAX));
      std::uint64_t words[2] = {0, 0};
      for (std::uint32_t b = 0; b < kHeadBytes; ++b) {
        std::uint64_t& word = words[b / sizeof(std::uint64_t)];
        word <<= 8;
        if (b < rest.size()) word |= static_cast<unsigned char>(rest[b]);
      }
      key.high = words[0];
      key.low = words[1];
    }
    // -1, 0, 1 as bytes compare; the tails are read only when the heads cannot tell.
    auto compare = [&](const Key& a, const Key& b) -> int {
      if (a.high != b.high) return a.high < b.high ? -1 : 1;
      if (a.low != b.low) return a.low < b.low ? -1 : 1;
      if (a.restLength <= kHeadBytes || b.restLength <= kHeadBytes)
        return (a.restLength > b.restLength) - (a.restLength < b.restLength);
      const std::size_t skip = shared + kHeadBytes;
      return CompareBytes(cell(a.index, c).substr(skip), cell(b.index, c).substr(skip));
    };
    std::sort(keys.begin() + static_cast<std::ptrdiff_t>(begin),
              keys.begin() + static_cast<std::ptrdiff_t>(end), [&](const Key& a, const Key& b) {
                const int side = descending ? compare(b, a) : compare(a, b);
                // Rows equal in every compared column keep the order they had, so that a list
                // checked in shards and merged sorts as one run over the whole list does.
                return side != 0 ? side < 0 : a.index < b.index;
              });
    for (std::size_t i = begin; i < end; ++i) order[i] = keys[i].index;
    // Runs of equal cells go on to the next column. A run's end is found before its own pass
    // reuses its part of the key array.
    for (std::size_t runStart = begin; runStart < end;) {
      std::size_t runEnd = runStart + 1;
      while (runEnd < end && compare(keys[runStart], keys[runEnd]) == 0) ++runEnd;
      self(self, runStart, runEnd, c + 1);
      runStart = runEnd;
    }
  };
  sortRange(sortRange, 0, order.size(), col);

  // Rows move into place along the permutation's cycles, each with its state: no second array.
  std::vector<bool> placed(order.size());
  for (std::size_t start = 0; start < order.size(); ++start) {
    if (placed[start]) continue;
    PackedRow held = std::move(rows_[first + start]);
    std::unique_ptr<RowState> heldState = std::move(states_[first + start]);
    std::size_t at = start;
    while (true) {
      placed[at] = true;
      const auto from = static_cast<std::size_t>(order[at]);
      if (from == start) {
        rows_[first + at] = std::move(held);
        states_[first + at] = std::move(heldState);
        break;
      }
      rows_[first + at] = std::move(rows_[first + from]);
      states_[first + at] = std::move(states_[first + from]);
      at = from;
    }
  }
  return order;
}

}  // namespace corvenna
