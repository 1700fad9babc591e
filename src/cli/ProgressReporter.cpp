#include "cli/ProgressReporter.h"

#include <algorithm>
#include <string>

#include "core/check/RowOutcome.h"
#include "core/check/RowResults.h"
#include "core/table/ResultsTable.h"
#include "core/text/TextHelpers.h"

namespace corvenna {

std::string ProgressBar(std::uint64_t done, std::uint64_t total) {
  constexpr std::uint64_t kWidth = 30;
  const std::uint64_t filled = total > 0 ? std::min(done, total) * kWidth / total : 0;
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.resize(kWidth, '.');
  return "[" + bar + "]";
}

std::string ElapsedText(qint64 ms) {
  const qint64 seconds = ms / 1000;
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                static_cast<long long>(seconds % 60));
  return text;
}

namespace {

// What the outcome's name leaves out: the status, or the kind of failure.
std::string Detail(const RowOutcome& outcome) {
  if (PageWasRead(outcome.kind)) return {};
  if (outcome.httpStatus != 0 && outcome.kind != Outcome::NotHtml)
    return " (" + std::to_string(outcome.httpStatus) + ")";
  if (!outcome.error.empty()) return " (" + outcome.error.substr(0, outcome.error.find(':')) + ")";
  return {};
}

// What a progress line shows of a text from a list or a server: control bytes, which would drive
// the terminal, written as \xNN.
std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      out += c;
      continue;
    }
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
    out += escaped;
  }
  return out;
}

}  // namespace

ProgressReporter::ProgressReporter(const ResultsTable& table, std::FILE* err, bool terminal)
    : table_(table), err_(err), terminal_(terminal) {}

void ProgressReporter::Started(int rows) {
  total_ = rows;
  clock_.start();
  if (quiet_) return;
  if (terminal_) DrawBar();
}

void ProgressReporter::RowWritten(int row) {
  ++done_;
  const bool found = table_.GetCell(4, row) == "Yes";
  if (found) ++found_;
  if (quiet_) return;
  if (terminal_) {
    DrawBar();
    return;
  }
  const RowOutcome* outcome = table_.OutcomeOf(row);
  const std::string said = outcome ? std::string(OutcomeName(outcome->kind)) + Detail(*outcome)
                                   : std::string(found ? "found" : "not found");
  // Progress goes to logs: an address's user name and password stay out of it.
  std::fprintf(err_, "%d/%d %s PageRank %s %s\n", done_, total_, Printable(said).c_str(),
               Printable(table_.GetCell(2, row)).c_str(),
               Printable(WithoutUserInfo(table_.GetCell(1, row))).c_str());
  std::fflush(err_);
}

void ProgressReporter::Finished() {
  if (quiet_) return;
  if (terminal_) {
    lastDrawn_ = -1000;
    DrawBar();
    std::fputc('\n', err_);
  }
  const qint64 ms = std::max<qint64>(clock_.elapsed(), 1);
  std::fprintf(err_, "%d of %d rows checked in %s (%.1f rows/s): %s\n", done_, total_,
               ElapsedText(ms).c_str(), done_ * 1000.0 / static_cast<double>(ms),
               OutcomeCountsText(OutcomeCounts(table_)).c_str());
  std::fflush(err_);
}

void ProgressReporter::DrawBar() {
  const qint64 ms = clock_.elapsed();
  // A long run writes the line a few times a second, not once a row.
  if (done_ != 0 && done_ != total_ && ms - lastDrawn_ < 200) return;
  lastDrawn_ = ms;
  std::string pace;
  if (done_ > 0 && ms > 0) {
    const double perSecond = done_ * 1000.0 / static_cast<double>(ms);
    char text[64];
    std::snprintf(text, sizeof text, ", %.1f rows/s, %s left", perSecond,
                  ElapsedText(static_cast<qint64>((total_ - done_) / perSecond * 1000.0)).c_str());
    pace = text;
  }
  // Blanks at the end wipe a longer line drawn before.
  std::fprintf(
      err_, "\r%s %d/%d rows, %d found, %s%s   ",
      ProgressBar(static_cast<std::uint64_t>(done_), static_cast<std::uint64_t>(total_)).c_str(),
      done_, total_, found_, ElapsedText(ms).c_str(), pace.c_str());
  std::fflush(err_);
}

}  // namespace corvenna
