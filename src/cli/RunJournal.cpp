#include "cli/RunJournal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "cli/SideFiles.h"
#include "core/check/JournalRecords.h"

namespace corvenna {
namespace {

// Bytes read at a time: a journal may be larger than the memory its rows need.
constexpr std::size_t kReadPiece = 1 << 16;

}  // namespace

RunJournal::~RunJournal() {
  if (fd_ >= 0) ::close(fd_);
}

QString RunJournal::PathBeside(const QString& output) {
  return output + QStringLiteral(".journal");
}

std::string RunJournal::Fingerprint(const std::vector<RowJob>& jobs) {
  // FNV-1a over every address and target, each ended by a zero byte.
  std::uint64_t hash = 1469598103934665603ULL;
  const auto add = [&hash](const std::string& text) {
    for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    hash = (hash ^ 0U) * 1099511628211ULL;
  };
  for (const RowJob& job : jobs) {
    add(std::to_string(job.row));
    add(job.backlinkUrl);
    add(job.targetUrl);
  }
  char text[32];
  std::snprintf(text, sizeof text, "%016llx-%zu", static_cast<unsigned long long>(hash),
                jobs.size());
  return text;
}

QString RunJournal::Begin(const QString& path, const std::string& fingerprint, mode_t mode) {
  path_ = path;
  // A fresh file renamed over the name: whatever was there, a link included, is replaced.
  fd_ = CreateSideFile(path, JournalHeadLine(fingerprint), mode);
  if (fd_ < 0) return SideFileError(QStringLiteral("Cannot write the journal"), path);
  return {};
}

QString RunJournal::Resume(const QString& path, const std::string& fingerprint, int rows,
                           std::vector<RowResult>& finished) {
  // Opened once, without following a link, for reading and then for going on.
  fd_ = OpenSideFile(path);
  if (fd_ < 0) return SideFileError(QStringLiteral("Cannot resume from"), path);
  JournalReader reader(fingerprint, rows);
  std::string piece(kReadPiece, '\0');
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd_, piece.data(), piece.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return SideFileError(QStringLiteral("Cannot resume from"), path);
    if (n == 0) break;
    reader.Feed(std::string_view(piece.data(), static_cast<std::size_t>(n)));
    at += n;
  }
  if (!reader.IsJournal())
    return QStringLiteral("Cannot resume: \"%1\" is not a journal").arg(path);
  if (!reader.IsThisRun())
    return QStringLiteral("Cannot resume: \"%1\" is the journal of another run").arg(path);
  finished = reader.FinishedRows();
  path_ = path;
  // A line the kill cut short is ended, so that the next one stands on its own.
  if (!reader.EndsWithLineBreak()) {
    [[maybe_unused]] const ssize_t written = ::write(fd_, "\n", 1);
  }
  return {};
}

void RunJournal::Append(const RowResult& result) {
  if (fd_ < 0 || !result.checked) return;
  const std::string line = JournalRowLine(result);
  // One write a line: O_APPEND puts it whole at the end. A line that falls short (a full disk)
  // leaves its row, and the next, to be checked again.
  if (::write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) whole_ = false;
}

void RunJournal::Remove() {
  if (fd_ < 0) return;
  RemoveSideFile(path_, fd_);
  ::close(fd_);
  fd_ = -1;
}

}  // namespace corvenna
