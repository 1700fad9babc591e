// Any bytes as a run's journal, read in pieces as --resume reads it: the reader must never crash,
// hang or grow without bound, and every row it gives back must survive being written again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/check/JournalRecords.h"

namespace {

// The run the seed journals name; a journal of any other run gives no rows.
constexpr const char* kFingerprint = "0123456789abcdef-3";
constexpr int kRows = 3;

bool SameRow(const corvenna::RowResult& a, const corvenna::RowResult& b) {
  return a.row == b.row && a.pageRank == b.pageRank && a.linkCell == b.linkCell &&
         a.backlink == b.backlink && a.doFollow == b.doFollow &&
         a.outcome.kind == b.outcome.kind && a.outcome.finalUrl == b.outcome.finalUrl &&
         a.outcome.error == b.outcome.error && a.outcome.attempts == b.outcome.attempts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the size of the pieces the rest arrives in, as reads return them.
  const std::size_t piece = 1 + data[0] % 64;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  corvenna::JournalReader reader(kFingerprint, kRows);
  for (std::size_t at = 0; at < bytes.size(); at += piece) reader.Feed(bytes.substr(at, piece));
  if (!reader.IsThisRun()) return 0;
  for (const corvenna::RowResult& row : reader.FinishedRows()) {
    if (row.row < 1 || row.row > kRows) std::abort();
    corvenna::JournalReader again(kFingerprint, kRows);
    again.Feed(corvenna::JournalHeadLine(kFingerprint));
    again.Feed(corvenna::JournalRowLine(row));
    const auto rows = again.FinishedRows();
    if (rows.size() != 1 || !SameRow(rows[0], row)) std::abort();
  }
  return 0;
}
