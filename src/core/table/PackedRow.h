#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace corvenna {

// One table row's cells in a single buffer: each cell is its length (7 bits a byte, low bits
// first, the top bit set on every byte but the last) followed by its bytes. Cells past the last
// one stored read as empty, so an empty buffer is a row of empty cells and costs no allocation.
// A table of 100,000 rows then holds one allocation per row instead of one per long cell.
class PackedRow final {
 public:
  PackedRow() = default;
  // Trailing empty cells are not stored.
  explicit PackedRow(std::span<const std::string_view> cells);

  // Inline, with the walk over lengths of one byte (cells under 128 bytes) first: the writers
  // read every cell of a table through here.
  std::string_view Cell(std::size_t col) const {
    const auto* const bytes = reinterpret_cast<const unsigned char*>(bytes_.data());
    const std::size_t size = bytes_.size();
    std::size_t pos = 0;
    for (std::size_t c = 0; c < col; ++c) {
      if (pos >= size) return "";
      if (bytes[pos] >= 0x80) return CellSlow(col);
      pos += 1 + bytes[pos];
    }
    if (pos >= size) return "";  // never a null view: callers hand cells to memcmp and the like
    if (bytes[pos] >= 0x80) return CellSlow(col);
    return std::string_view(bytes_).substr(pos + 1, bytes[pos]);
  }
  void SetCell(std::size_t col, std::string_view text);
  // Writes cells 0 .. cells.size() - 1 at once; the later cells stay.
  void SetFirstCells(std::span<const std::string_view> cells);
  // Drops every cell from count on.
  void KeepCells(std::size_t count);

  // Where the bytes live, to fetch them ahead when many rows are read in a scattered order.
  const char* Data() const { return bytes_.data(); }

 private:
  // Cell for a row with a length of more than one byte before or at col.
  std::string_view CellSlow(std::size_t col) const;
  // The offset of cell col's length, or the buffer's size when fewer cells are stored.
  std::size_t CellStart(std::size_t col) const;

  std::string bytes_;
};

}  // namespace corvenna
