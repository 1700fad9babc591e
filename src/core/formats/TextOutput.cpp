/*
 * Helps writers of large texts to get their memory early: one function estimates the bytes a
 * table's cells hold, the other reserves room and may ask Linux for huge pages.
 */
#include "core/formats/TextOutput.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace corvenna {

void ReserveText(std::string& text, std::size_t n) {
  text.reserve(n);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  // Only the whole huge pages inside the buffer are marked; the hint changes no byte, and a
  // kernel without transparent huge pages ignores it.
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  // Buffers under 8 MiB go without the hint.
  if (text.capacity() < 4 * kHugePage) return;
  const auto start = reinterpret_cast<std::uintptr_t>(text.data());
  // The start is rounded up and the end down: a buffer from 3 to 12.5 MiB is marked from 4 to 12.
  const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (start + text.capacity()) & ~(kHugePage - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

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
  // Of 10000 rows this takes 0, 2, 4, 7 and so on.
  for (std::size_t i = 0; i < kSampleRows; ++i) bytes += rowBytes(i * rows / kSampleRows);
  // Quotient and remainder are scaled apart to keep the products small.
  const std::size_t scaled = bytes / kSampleRows * rows + bytes % kSampleRows * rows / kSampleRows;
  return scaled + scaled / 8;
}

}  // namespace corvenna
