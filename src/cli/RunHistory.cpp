/*
 * Ties a batch run to the link history and prints that history as JSON Lines. A run opens a
 * session, which may be null, swaps in remembered cells for its jobs, begins the run under a
 * source name, and finishes it with one outcome per table row. The session carries the state
 * between these steps. Printing takes no session: it opens the store itself, for reading.
 */
#include "cli/RunHistory.h"

#include <sys/stat.h>
#include <QFileInfo>
#include <nlohmann/json.hpp>

#include "core/check/RunSetup.h"
#include "core/history/HistoryStore.h"
#include "core/table/ResultsTable.h"
#include "core/text/HiddenPasswords.h"
#include "core/text/TextHelpers.h"

namespace corvenna {
namespace {

// The latest events --history prints.
constexpr int kEventsShown = 1000;

// Invalid UTF-8 is replaced, not thrown on: the JSON library's exception is no HistoryError, so
// PrintHistory would not catch it.
std::string Line(const nlohmann::ordered_json& object) {
  return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + '\n';
}

}  // namespace

std::unique_ptr<HistorySession> OpenRunHistory(const CheckOptions& options, std::FILE* err) {
  if (options.noHistory) return nullptr;
  // The callback keeps the err pointer, so that stream must stay open as long as the session can
  // report.
  return std::make_unique<HistorySession>(
      HistoryStorePath(), kRunBusyWait, [err](const std::string& line) {
        std::fprintf(err, "corvenna-check: %s\n", HidePasswords(line).c_str());
      });
}

void CompareWithHistory(HistorySession& history, std::vector<RowJob>& jobs) {
  for (RowJob& job : jobs) {
    if (!job.previous) continue;
    // When the history knows nothing of the link, the job keeps the cells it came with.
    if (std::optional<RowCells> known = history.PreviousOf(*job.previous))
      job.previous = std::move(known);
  }
}

void BeginRunHistory(HistorySession& history, const CheckOptions& options) {
  std::string source;
  // A rerun project takes precedence over list files.
  if (!options.rerunProject.isEmpty()) {
    source = QFileInfo(options.rerunProject).absoluteFilePath().toStdString();
  } else if (options.listFiles.isEmpty()) {
    source = "standard input";
  } else {
    for (const QString& list : options.listFiles)
      source += (source.empty() ? "" : ", ") + QFileInfo(list).absoluteFilePath().toStdString();
  }
  history.BeginRun(source);
}

void FinishRunHistory(HistorySession& history, const ResultsTable& table) {
  std::vector<std::pair<RowCells, Outcome>> rows;
  // Row 0 is skipped when it holds headers. A row without an outcome still goes in, as NotChecked.
  for (int r = table.HasHeaderRow() ? 1 : 0; r < table.RowCount(); ++r) {
    const RowOutcome* outcome = table.OutcomeOf(r);
    rows.emplace_back(CellsOfRow(table, r), outcome ? outcome->kind : Outcome::NotChecked);
  }
  history.FinishRun(rows);
}

LinkDatesOf DatesFrom(HistorySession* history) {
  if (history == nullptr || !history->InUse()) return {};
  // The returned function holds the bare pointer, so the session must outlive it.
  return [history](const RowCells& row) { return history->DatesOf(row); };
}

int PrintHistory(const CheckOptions& options, std::FILE* out, std::FILE* err) {
  const std::string path = HistoryStorePath();
  struct stat info {};
  // No store yet: no runs to tell of.
  if (path.empty() || ::stat(path.c_str(), &info) != 0) return 0;
  std::string target;
  if (!options.historyTarget.trimmed().isEmpty()) {
    target = Trim(options.historyTarget.toStdString());
    EnsureScheme(target);
    target = WithoutUserInfo(target);
    // "my.site" and "my.site/" name the same page, and the store matches both.
    if (target.ends_with('/') && target.find('/', target.find("://") + 3) == target.size() - 1)
      target.pop_back();
  }
  // Lines are gathered before any is written, so a store that fails midway leaves the output
  // empty.
  std::string lines;
  try {
    const std::unique_ptr<HistoryStore> store = HistoryStore::OpenToRead(path, kRunBusyWait);
    for (const RunSummary& run : store->Runs(target)) {
      nlohmann::ordered_json line;
      line["run"] = run.id;
      line["started"] = run.started;
      // An unfinished run gives null, not an empty string.
      line["finished"] =
          run.finished.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(run.finished);
      line["source"] = run.source;
      line["linked"] = run.counts.linked;
      line["link_missing"] = run.counts.linkMissing;
      line["page_down"] = run.counts.pageDown;
      line["not_checked"] = run.counts.notChecked;
      line["found"] = run.counts.found;
      line["lost"] = run.counts.lost;
      lines += Line(line);
    }
    for (const HistoryEvent& event : store->LatestEvents(target, kEventsShown)) {
      nlohmann::ordered_json line;
      line["event"] = event.kind;
      line["at"] = event.at;
      line["run"] = event.run;
      line["target"] = event.target;
      line["backlink_url"] = event.backlinkUrl;
      line["detail"] = event.detail;
      lines += Line(line);
    }
  } catch (const HistoryError& error) {
    std::fprintf(err, "corvenna-check: cannot read the link history \"%s\": %s\n", path.c_str(),
                 error.what());
    return 1;
  }
  // The flush is checked too, since a full disk may only show once buffered bytes are written out.
  if (std::fwrite(lines.data(), 1, lines.size(), out) != lines.size() || std::fflush(out) != 0) {
    std::fprintf(err, "corvenna-check: cannot write to standard output\n");
    return 1;
  }
  return 0;
}

}  // namespace corvenna
