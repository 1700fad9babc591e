/*
 * Cuts a results table down to the rows one shard of a split run checks, and records beside the
 * project what a merge needs to put them back. KeepShard comes before the check: it fingerprints
 * the whole list while it picks rows by a key of their address. The ShardRows it returns carries
 * those fingerprints and the kept row numbers on to SaveShardSidecar or, when nothing was kept, to
 * FinishEmptyShard. The sidecar is written last, since it holds fingerprints of output files that
 * must already be on disk.
 */
#include "cli/ShardSelection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cinttypes>
#include <optional>

#include "core/check/ShardKey.h"
#include "core/formats/CsvWriter.h"
#include "core/formats/HtmlReport.h"
#include "core/formats/ShardSidecar.h"
#include "core/table/ResultsTable.h"
#include "core/text/Fnv1a.h"
#include "core/text/TextHelpers.h"
#include "core/text/TextLines.h"
#include "engine/FileStore.h"

namespace corvenna {
namespace {

// FNV-1a over texts, each ended by a zero byte, with their number.
class Fingerprint final {
 public:
  // The zero byte keeps the borders between texts in the hash: "ab", "c" and "a", "bc" would
  // otherwise feed it the same bytes.
  void Add(std::string_view text) {
    hash_ = Fnv1a64(text, hash_);
    hash_ = Fnv1a64(std::string_view("\0", 1), hash_);
    ++count_;
  }
  std::string Text() const {
    // Sixteen hex digits, a dash, up to twenty digits of a 64-bit count and the ending zero take
    // 38 bytes, so the text always fits.
    char text[48];
    std::snprintf(text, sizeof text, "%016" PRIx64 "-%zu", hash_, count_);
    return text;
  }

 private:
  std::uint64_t hash_ = kFnv1a64Start;
  std::size_t count_ = 0;
};

// Where the sidecar names a file the run wrote: relative to the project's folder, where the merge
// looks; nothing for standard output or a device.
std::optional<ShardFile> FileBeside(const QString& project, const QString& path) {
  if (path.isEmpty() || path == QLatin1String("-")) return std::nullopt;
  const QFileInfo info(path);
  if (!info.isFile()) return std::nullopt;
  ShardFile file;
  // For a project /work/a.csv and a file /work/out/a.jsonl the name is "out/a.jsonl".
  file.name =
      QFileInfo(project).absoluteDir().relativeFilePath(info.absoluteFilePath()).toStdString();
  file.fingerprint = FileFingerprint(ReadFileBytes(path));
  return file;
}

// Copies what is known once the rows are chosen; the completeness, the rows and the files'
// fingerprints are left for the callers and WriteSidecar to fill in.
ShardSidecar SidecarOf(const ShardRows& shard) {
  ShardSidecar sidecar;
  sidecar.index = shard.choice.index;
  sidecar.count = shard.choice.count;
  sidecar.listFingerprint = shard.listFingerprint;
  sidecar.targetFingerprint = shard.targetFingerprint;
  sidecar.listRows = shard.listRows;
  return sidecar;
}

QString SidecarPath(const CheckOptions& options) {
  return options.projectOut + QStringLiteral(".shard");
}

// Adds the files' fingerprints to the caller's sidecar and saves it. An exception while they are
// read comes back as the error text, and then no sidecar is written.
QString WriteSidecar(const CheckOptions& options, ShardSidecar& sidecar) {
  // Read back for its fingerprint, so it cannot be a pipe or a terminal.
  if (!QFileInfo(options.projectOut).isFile())
    return QStringLiteral("a shard's project must be a file, and \"%1\" is none")
        .arg(options.projectOut);
  try {
    sidecar.project = FileFingerprint(ReadFileBytes(options.projectOut));
    sidecar.jsonl = FileBeside(options.projectOut, options.jsonlOut);
    sidecar.changes = FileBeside(options.projectOut, options.changesOut);
  } catch (const std::exception& error) {
    return QString::fromUtf8(error.what());
  }
  return WriteFileBytes(SidecarPath(options), WriteShardSidecar(sidecar));
}

// Keeps the table's rows of the shard, in their order; the rows are the list's lines (blank lines
// make no row) or the project's rows.
ShardRows KeepShardOfRows(ResultsTable& table, ShardChoice choice) {
  ShardRows shard;
  shard.choice = choice;
  const ResultsTable& whole = table;
  Fingerprint urls;
  Fingerprint targets;
  // Row 0 is the header. Both fingerprints take in every row, kept or not, so the shards of one
  // list agree on them whatever their index.
  for (int r = 1; r < whole.RowCount(); ++r) {
    const std::string_view url = whole.StoredCell(ResultsTable::kUrlColumn, r);
    urls.Add(url);
    targets.Add(ExtractHref(whole.StoredCell(ResultsTable::kLinkColumn, r)));
    if (ShardOfKey(ShardKeyOfUrl(url), choice.count) == choice.index) shard.kept.push_back(r);
  }
  shard.listRows = whole.RowCount() - 1;
  shard.listFingerprint = urls.Text();
  shard.targetFingerprint = targets.Text();
  if (shard.kept.empty()) {
    table.ResetToPlaceholder();
    return shard;
  }
  // `whole` is another name for `table`, so the rows are gathered in a table of their own, and
  // `table` is replaced only after the last copy.
  ResultsTable part;
  part.SetColCount(whole.ColCount());
  // With rows 2, 5 and 9 kept the part has four rows: the header at 0 and those three at 1, 2 and
  // 3.
  part.SetRowCount(static_cast<int>(shard.kept.size()) + 1);
  const auto copyRow = [&](int from, int to) {
    for (int c = 0; c < whole.ColCount(); ++c) part.SetCell(c, to, whole.StoredCell(c, from));
  };
  copyRow(0, 0);
  for (std::size_t i = 0; i < shard.kept.size(); ++i)
    copyRow(shard.kept[i], static_cast<int>(i) + 1);
  part.ClearSortState();
  table = std::move(part);
  return shard;
}

}  // namespace

std::optional<ShardRows> KeepShard(const CheckOptions& options, ResultsTable& table) {
  if (!options.shard) return std::nullopt;
  QFile::remove(SidecarPath(options));
  return KeepShardOfRows(table, *options.shard);
}

QString SaveShardSidecar(const CheckOptions& options, const ShardRows& shard,
                         const ResultsTable& table, const std::vector<int>& finalOrder,
                         bool complete) {
  ShardSidecar sidecar = SidecarOf(shard);
  sidecar.complete = complete;
  for (int r = 1; r < table.RowCount(); ++r) {
    // The sort gives each new place the place the row had; no order means nothing moved.
    const auto before = static_cast<std::size_t>(
        finalOrder.empty() ? r - 1 : finalOrder.at(static_cast<std::size_t>(r - 1)));
    // With kept {2, 5, 9} and finalOrder {2, 0, 1}, table row 1 had place 2 and so is the list's
    // row 9. Places count from 0, table and list rows from 1. Both lookups use at(), so a table
    // that does not match the shard throws instead of reading past the end.
    sidecar.rows.push_back({shard.kept.at(before), table.ChangeOf(r) != nullptr});
  }
  return WriteSidecar(options, sidecar);
}

// Each output with a path is made from a table of just the header row, or left without bytes. The
// first failed write ends the work before the sidecar is written.
int FinishEmptyShard(const CheckOptions& options, const ShardRows& shard, std::FILE* err) {
  ResultsTable header;
  header.SetRowCount(1);
  const std::pair<QString, std::string> files[] = {
      {options.projectOut, SaveTableCsv(header, true)},
      {options.csvOut, SaveTableCsv(header, false)},
      {options.htmlOut, WriteHtmlReport(header, HtmlReportStyle{})},
      {options.jsonlOut, {}},
      {options.changesOut, {}},
  };
  QString error;
  for (const auto& [path, bytes] : files) {
    if (path.isEmpty() || path == QLatin1String("-")) continue;
    // This assigns the outer `error` rather than declaring a new one, so the failure is still
    // known after the loop.
    if (error = WriteFileBytes(path, bytes); !error.isEmpty()) break;
  }
  if (error.isEmpty()) {
    ShardSidecar sidecar = SidecarOf(shard);
    // No row was left to check, so the shard counts as complete.
    sidecar.complete = true;
    error = WriteSidecar(options, sidecar);
  }
  if (!error.isEmpty()) {
    std::fprintf(err, "corvenna-check: %s\n", error.toUtf8().constData());
    return 1;
  }
  if (!options.quiet)
    std::fprintf(err, "corvenna-check: shard %d/%d holds none of the list's %d rows\n",
                 shard.choice.index, shard.choice.count, shard.listRows);
  return 0;
}

}  // namespace corvenna
