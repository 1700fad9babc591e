/*
 * Runs one import of domain ranks from start to exit status. Run finds the store's path, sets up
 * cancelling and, on a terminal, a progress line, then calls ImportRanks and prints its summary or
 * its error. The SIGINT handler and the import share one atomic flag, which Run clears before it
 * installs the handler. The helpers in front of Run turn counts, sizes and times into text.
 */
#include "cli/ImportCommand.h"

#include <QElapsedTimer>
#include <atomic>
#include <csignal>
#include <ctime>
#include <string>

#include "cli/ProgressReporter.h"
#include "core/pagerank/RankImport.h"
#include "core/pagerank/RankStoreLocation.h"
#include "core/text/HiddenPasswords.h"
#include "engine/ByteText.h"

namespace corvenna {
namespace {

// Set by Ctrl+C; the import looks at it between pieces of input.
std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void OnInterrupt(int) {
  interrupted.store(true);
}

// 10000000 as "10,000,000".
std::string Grouped(std::uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits still to come are a multiple of three: 1234567 gets one
    // before index 1 (6 left) and before index 4 (3 left), which gives 1,234,567. Without i > 0,
    // 123456 would begin with a comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

std::string Mebibytes(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return text;
}

// The day in UTC, whatever the machine's time zone; empty when the time cannot be converted, which
// Run prints as undated.
std::string Day(std::int64_t unixSeconds) {
  const auto time = static_cast<std::time_t>(unixSeconds);
  std::tm parts{};
  char text[16];
  if (::gmtime_r(&time, &parts) == nullptr ||
      std::strftime(text, sizeof text, "%Y-%m-%d", &parts) == 0) {
    return {};
  }
  return text;
}

}  // namespace

ImportCommand::ImportCommand(CheckOptions options, std::FILE* err, bool terminal)
    : options_(std::move(options)), err_(err), terminal_(terminal) {}

int ImportCommand::Run() {
  const std::string source = ToBytes(options_.importRanks.trimmed());
  const std::string store = InstalledRankStorePath();
  if (store.empty()) {
    std::fprintf(err_,
                 "corvenna-check: no data folder to keep the ranks in; set HOME or "
                 "XDG_DATA_HOME\n");
    return 1;
  }

  RankImportOptions options;
  options.keep = options_.keep;
  interrupted.store(false);
  options.fetch.cancel = &interrupted;
  QElapsedTimer clock;
  clock.start();
  // Far enough in the past that the first report passes the 100 ms test: 0 - (-1000) is 1000.
  qint64 drawn = -1000;
  bool barShown = false;
  if (terminal_) {
    options.progress = [&](const RankImportProgress& p) {
      // A redraw ten times a second is enough for the eye and costs the import nothing.
      if (clock.elapsed() - drawn < 100) return;
      drawn = clock.elapsed();
      // Lines tell how far towards --keep, bytes how far through the file: the nearer end counts.
      const std::uint64_t byLines = p.lines * 1000 / p.keep;
      // A total of 0 leaves the byte share at 0 instead of dividing by it, so the lines alone move
      // the bar.
      const std::uint64_t byBytes = p.bytesTotal > 0 ? p.bytesRead * 1000 / p.bytesTotal : 0;
      // With keep at 10,000,000, 2,500,000 lines give 250; half of the bytes read gives 500, so
      // the bar shows 50%. The cap holds it at 100% once the lines pass keep.
      const std::uint64_t permille = std::min<std::uint64_t>(std::max(byLines, byBytes), 1000);
      std::fprintf(err_, "\r%s %3llu%% %s domains, %s read, %s",
                   ProgressBar(permille, 1000).c_str(),
                   static_cast<unsigned long long>(permille / 10), Grouped(p.lines).c_str(),
                   Mebibytes(p.bytesRead).c_str(), ElapsedText(clock.elapsed()).c_str());
      std::fflush(err_);
      // The progress line ends without a newline, so the summary or the error must put one out
      // first.
      barShown = true;
    };
  }

  std::signal(SIGINT, OnInterrupt);
  int status = 0;
  try {
    const RankImportSummary summary = ImportRanks(source, store, options);
    if (barShown) std::fputc('\n', err_);
    const std::string day = Day(summary.release.sourceTime);
    // A server that sends no Last-Modified leaves the date unknown, not the first day of 1970.
    const std::string dated = summary.release.sourceTime == 0 || day.empty()
                                  ? std::string(", undated,")
                                  : ", dated " + day + ",";
    std::fprintf(err_, "corvenna-check: imported %s domains from %s%s into %s (%s) in %s\n",
                 Grouped(summary.store.domains).c_str(),
                 HidePasswords(summary.release.sourceName).c_str(), dated.c_str(), store.c_str(),
                 Mebibytes(summary.store.fileBytes).c_str(), ElapsedText(clock.elapsed()).c_str());
    if (summary.skipped > 0) {
      std::fprintf(err_, "corvenna-check: %s lines named no host and were left out\n",
                   Grouped(summary.skipped).c_str());
    }
  } catch (const std::exception& error) {
    if (barShown) std::fputc('\n', err_);
    std::fprintf(err_, "corvenna-check: cannot import %s: %s; the ranks imported before are kept\n",
                 HideUrlPassword(source).c_str(), HidePasswords(error.what()).c_str());
    status = 1;
  }
  std::signal(SIGINT, SIG_DFL);
  std::fflush(err_);
  return status;
}

}  // namespace corvenna
