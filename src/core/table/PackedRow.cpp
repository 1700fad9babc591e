#include "core/table/PackedRow.h"

#include <algorithm>
#include <vector>

namespace corvenna {
namespace {

std::size_t LengthBytes(std::size_t length) {
  std::size_t n = 1;
  while (length >= 0x80) {
    length >>= 7;
    ++n;
  }
  return n;
}

// Writes a cell's length at out and returns the place after it.
char* WriteLength(char* out, std::size_t length) {
  while (length >= 0x80) {
    *out++ = static_cast<char>((length & 0x7F) | 0x80);
    length >>= 7;
  }
  *out++ = static_cast<char>(length);
  return out;
}

// Reads the length at pos and moves pos past it. A buffer never holds a truncated length: every
// buffer is written by SetFirstCells.
std::size_t ReadLength(std::string_view bytes, std::size_t& pos) {
  std::size_t length = 0;
  int shift = 0;
  while (true) {
    const auto byte = static_cast<unsigned char>(bytes[pos++]);
    length |= static_cast<std::size_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return length;
    shift += 7;
  }
}

}  // namespace

PackedRow::PackedRow(std::span<const std::string_view> cells) {
  SetFirstCells(cells);
}

void PackedRow::SetFirstCells(std::span<const std::string_view> cells) {
  if (cells.empty()) return;
  const std::string_view kept = std::string_view(bytes_).substr(CellStart(cells.size()));
  std::size_t count = cells.size();
  if (kept.empty())  // trailing empty cells are not stored
    while (count > 0 && cells[count - 1].empty()) --count;
  std::size_t size = kept.size();
  for (std::size_t c = 0; c < count; ++c) size += LengthBytes(cells[c].size()) + cells[c].size();
  // Written in place: a project's rows are all built here when it is opened.
  std::string bytes(size, '\0');
  char* out = bytes.data();
  for (std::size_t c = 0; c < count; ++c) {
    out = WriteLength(out, cells[c].size());
    out = std::copy(cells[c].begin(), cells[c].end(), out);
  }
  std::copy(kept.begin(), kept.end(), out);
  bytes_ = std::move(bytes);
}

std::size_t PackedRow::CellStart(std::size_t col) const {
  std::size_t pos = 0;
  for (std::size_t c = 0; c < col && pos < bytes_.size(); ++c) {
    const std::size_t length = ReadLength(bytes_, pos);
    pos += length;
  }
  return std::min(pos, bytes_.size());
}

std::string_view PackedRow::CellSlow(std::size_t col) const {
  std::size_t pos = CellStart(col);
  if (pos >= bytes_.size())
    return "";  // never a null view: callers hand cells to memcmp and the like
  const std::size_t length = ReadLength(bytes_, pos);
  return std::string_view(bytes_).substr(pos, length);
}

void PackedRow::SetCell(std::size_t col, std::string_view text) {
  // The row is rebuilt with the cells before this one as they are, in one walk.
  std::vector<std::string_view> cells(col + 1);
  for (std::size_t c = 0, pos = 0; c < col && pos < bytes_.size(); ++c) {
    const std::size_t length = ReadLength(bytes_, pos);
    cells[c] = std::string_view(bytes_).substr(pos, length);
    pos += length;
  }
  cells[col] = text;
  SetFirstCells(cells);
}

void PackedRow::KeepCells(std::size_t count) {
  // Trailing empty cells are not kept either.
  std::size_t end = 0;
  for (std::size_t c = 0, pos = 0; c < count && pos < bytes_.size(); ++c) {
    const std::size_t length = ReadLength(bytes_, pos);
    pos += length;
    if (length > 0) end = pos;
  }
  if (end < bytes_.size()) {
    bytes_.resize(end);
    if (bytes_.capacity() > 2 * end + 32) bytes_.shrink_to_fit();
  }
}

}  // namespace corvenna
