#include "core/formats/TextOutput.h"

#include <cstdint>

namespace corvenna {

std::size_t StoredBytesEstimate(const ResultsTable& table) {
  constexpr std::size_t kSampleRows = 4096;
  const auto rows = static_cast<std::size_t>(table.RowCount());
  const auto rowBytes = [&table](std::size_t row) {
    std::size_t bytes = 0;
    for (int c = 0; c < table.ColCount(); ++c)
      bytes += table.StoredCell(c, static_cast<int>(row)).size();
    return bytes;
  };
  std::size_t bytes = 0;
  if (rows <= kSampleRows) {
    for (std::size_t r = 0; r < rows; ++r) bytes += rowBytes(r);
    return bytes;
  }
  for (std::size_t i = 0; i < kSampleRows; ++i) bytes += rowBytes(i * rows / kSampleRows);
  const std::size_t scaled = bytes / kSampleRows * rows + bytes % kSampleRows * rows / kSampleRows;
  return scaled + scaled / 8;
}

}  // namespace corvenna
