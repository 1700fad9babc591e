#include "cli/CheckCommand.h"

#include <unistd.h>
#include <QFileInfo>
#include <algorithm>
#include <csignal>
#include <map>
#include <optional>
#include <string>

#include "cli/CheckRun.h"
#include "cli/ConsolePrompts.h"
#include "cli/InterruptWatch.h"
#include "cli/ListInput.h"
#include "cli/OutputLock.h"
#include "cli/ProgressReporter.h"
#include "cli/RunHistory.h"
#include "cli/RunJournal.h"
#include "cli/ShardSelection.h"
#include "cli/SideFiles.h"
#include "cli/TerminalText.h"
#include "core/check/RowChange.h"
#include "core/check/RowResults.h"
#include "core/check/RunSetup.h"
#include "core/formats/CsvReader.h"
#include "core/formats/CsvWriter.h"
#include "core/formats/HtmlReport.h"
#include "core/render/BrowserLocation.h"
#include "core/text/HiddenPasswords.h"
#include "core/text/TextHelpers.h"
#include "engine/ByteText.h"
#include "engine/CollationRanker.h"
#include "engine/FileStore.h"
#include "engine/JsonLines.h"
#include "engine/XlsxWorkbook.h"

namespace corvenna {
namespace {

RenderSettings RenderSettingsOf(const CheckOptions& options) {
  RenderSettings render;
  render.enabled = options.render;
  if (!options.renderBrowser.isEmpty()) render.browser = ToBytes(options.renderBrowser);
  render.settleTime = std::chrono::milliseconds{options.renderTimeMs};
  render.startTime = std::chrono::milliseconds{options.renderStartTimeMs};
  render.withoutSandbox = options.renderWithoutSandbox;
  return render;
}

// The first file the run writes, which its journal and lock go beside; empty when it writes only
// to standard output.
QString FirstOutputFile(const CheckOptions& options) {
  for (const QString& output : {options.projectOut, options.csvOut, options.htmlOut,
                                options.jsonlOut, options.changesOut, options.xlsxOut}) {
    // No journal beside a device or pipe such as /dev/stdout.
    if (output.isEmpty() || output == QLatin1String("-")) continue;
    if (const QFileInfo info(output); info.exists() && !info.isFile()) continue;
    return output;
  }
  return {};
}

// The files the run reads and writes; what it makes beside them holds what they hold.
QStringList RunFiles(const CheckOptions& options) {
  return {options.rerunProject, options.projectOut, options.csvOut, options.htmlOut,
          options.jsonlOut,     options.changesOut, options.xlsxOut};
}

// Checking a project in place replaces the file the run compared with: unless told otherwise, the
// run keeps it as it was beside it.
bool KeepsPreviousProject(const CheckOptions& options) {
  if (options.noBackup || options.rerunProject.isEmpty() || options.projectOut.isEmpty())
    return false;
  const QFileInfo read(options.rerunProject);
  const QFileInfo written(options.projectOut);
  return read.canonicalFilePath() == written.canonicalFilePath() ||
         read.absoluteFilePath() == written.absoluteFilePath();
}

// Why a project's bytes cannot be checked again, or empty when they read back as rows that hold
// backlink URLs. A file that reads as nothing of the sort is refused rather than saved back over
// itself.
std::string ProjectProblem(std::string_view bytes, ResultsTable& table) {
  if (bytes.empty()) return "The file is empty.";
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF"))
    return "The file is UTF-16 text; a project is 8-bit text.";
  try {
    LoadTableCsv(bytes, table, -1);
  } catch (const std::exception& error) {
    return std::string(error.what()) + ".";
  }
  if (!table.HasHeaderRow()) return "The file holds no rows below its header.";
  for (int r = 1; r < table.RowCount(); ++r)
    if (!TrimView(table.StoredCell(1, r)).empty())
      return table.HasRows() ? std::string() : "The file holds no rows to check.";
  return "No row below the header holds a backlink URL.";
}

}  // namespace

CheckCommand::CheckCommand(CheckOptions options, std::FILE* in, std::FILE* out, std::FILE* err)
    : options_(std::move(options)), in_(in), out_(out), err_(err) {}

CheckCommand::~CheckCommand() = default;

void CheckCommand::Report(const QString& message) const {
  std::fprintf(err_, "corvenna-check: %s\n", HidePasswords(message.toStdString()).c_str());
}

CheckSettings CheckCommand::RunSettings() const {
  CheckSettings settings = settings_;
  if (!options_.pageRankHost.isEmpty()) settings.pageRankHost = ToBytes(options_.pageRankHost);
  if (options_.timeoutSeconds > 0)
    SetPageTimeout(settings.page, std::chrono::seconds{options_.timeoutSeconds});
  if (options_.confirmDelayMs >= 0)
    settings.confirmDelay = std::chrono::milliseconds{options_.confirmDelayMs};
  if (options_.retryDelays) settings.retry.backoff = *options_.retryDelays;
  settings.linkMatch = options_.linkMatch;
  return settings;
}

int CheckCommand::ReadRows(ResultsTable& table) {
  try {
    if (comparing_) {
      projectBytes_ = ReadFileBytes(options_.rerunProject);
      if (const std::string problem = ProjectProblem(projectBytes_, table); !problem.empty()) {
        Report(QStringLiteral("Cannot open project \"%1\": %2")
                   .arg(options_.rerunProject, QString::fromStdString(problem)));
        return 1;
      }
      table.ClearSortState();
      // Kept only for PROJECT.previous.
      if (!keepPrevious_) projectBytes_ = std::string();
      shard_ = KeepShard(options_, table);
      return 0;
    }
    // The rows are made as the window's Start makes them, or from an export's links.
    if (const int status = ReadBacklinkLists(options_, in_, err_, table, claims_); status != 0)
      return status;
    // A shard keeps only its part of the rows; its sidecar places them in the whole list.
    shard_ = KeepShard(options_, table);
  } catch (const std::exception& error) {
    Report(QString::fromUtf8(error.what()));
    return 1;
  }
  return 0;
}

int CheckCommand::OpenJournal(ResultsTable& table, std::vector<RowJob>& jobs) {
  // The journal goes beside the first file the run writes, and a lock keeps other runs off it.
  const QString firstOutput = FirstOutputFile(options_);
  journalPath_ = firstOutput.isEmpty() ? QString() : RunJournal::PathBeside(firstOutput);
  sideFileMode_ = SideFileMode(RunFiles(options_));
  if (!firstOutput.isEmpty()) {
    if (const QString error = lock_.Take(OutputLock::PathBeside(firstOutput), sideFileMode_);
        !error.isEmpty()) {
      Report(error);
      return 1;
    }
  }
  const std::string fingerprint = RunJournal::Fingerprint(jobs);
  if (!options_.resume) {
    if (journalPath_.isEmpty()) return 0;
    if (const QString error = journal_.Begin(journalPath_, fingerprint, sideFileMode_);
        !error.isEmpty()) {
      Report(error);
      return 1;
    }
    return 0;
  }
  if (journalPath_.isEmpty()) {
    Report(QStringLiteral("--resume needs the output file whose journal it goes on from"));
    return 2;
  }
  std::vector<RowResult> finished;
  if (const QString error =
          journal_.Resume(journalPath_, fingerprint, static_cast<int>(jobs.size()), finished);
      !error.isEmpty()) {
    Report(error);
    return 1;
  }
  // The rows the journal holds are written as they were checked, and not checked again.
  std::vector<std::optional<RowCells>> previous(jobs.size() + 1);
  for (RowJob& job : jobs) previous[static_cast<std::size_t>(job.row)] = std::move(job.previous);
  std::vector<bool> done(jobs.size() + 1, false);
  for (RowResult& row : finished) {
    if (row.row < 1 || row.row > static_cast<int>(jobs.size())) continue;
    row.previous = previous[static_cast<std::size_t>(row.row)];
    WriteRowResult(table, row);
    done[static_cast<std::size_t>(row.row)] = true;
  }
  std::erase_if(jobs,
                [&done](const RowJob& job) { return done[static_cast<std::size_t>(job.row)]; });
  for (RowJob& job : jobs) job.previous = std::move(previous[static_cast<std::size_t>(job.row)]);
  if (!options_.quiet)
    std::fprintf(err_, "corvenna-check: %zu rows were checked already; checking the other %zu\n",
                 finished.size(), jobs.size());
  return 0;
}

int CheckCommand::CheckRenderBrowser() const {
  if (!options_.render) return 0;
  const QString browser =
      options_.renderBrowser.isEmpty() ? QStringLiteral("chromium") : options_.renderBrowser;
  if (FindBrowser(ToBytes(browser)).empty()) {
    Report(QStringLiteral("--render: the browser \"%1\" was not found; %2")
               .arg(browser, QString::fromUtf8(kBrowserInstallHint)));
    return 2;
  }
  if (RunsAsRoot() && !options_.renderWithoutSandbox) {
    Report(QStringLiteral(
        "--render: Chromium's sandbox cannot run as root, and a browser without it is open to "
        "the pages it loads; run as another user, or give --render-without-sandbox"));
    return 2;
  }
  if (options_.renderWithoutSandbox)
    Report(QStringLiteral("the browser runs without its sandbox (--render-without-sandbox)"));
  return 0;
}

void CheckCommand::OnSignal(int signal, int count) {
  const std::lock_guard lock(runMutex_);
  // Any of the signals stops the run; a Ctrl+C after that gives up the running pages. Once every
  // row has been checked they wait for the writing to end.
  if (running_ == nullptr) return;
  if (count == 1) {
    std::fprintf(err_, "\ncorvenna-check: stopping; waiting for the running pages\n");
    running_->Stop();
  } else if (signal == SIGINT) {
    running_->Abort();
  }
}

void CheckCommand::CheckRows(ResultsTable& table, std::vector<RowJob> jobs) {
  BatchSettings batch;
  batch.check = RunSettings();
  std::string problem;
  batch.check.rankStore = OpenRanksForRun(problem);
  if (!problem.empty())
    Report(QStringLiteral("The imported PageRank data cannot be used, so this run asks the "
                          "toolbar service alone: ") +
           QString::fromUtf8(problem.c_str()));
  batch.jobs = options_.jobs;
  batch.perHost = options_.perHost;
  batch.robotsTxt = options_.robotsTxt;
  batch.render = RenderSettingsOf(options_);
  ProgressReporter progress(table, err_, ::isatty(::fileno(err_)) == 1);
  progress.SetQuiet(options_.quiet);
  CheckRun run(table, batch, progress, journalPath_.isEmpty() ? nullptr : &journal_);
  run.RecordInto(history_.get());
  {
    const std::lock_guard lock(runMutex_);
    running_ = &run;
  }
  const std::size_t toCheck = jobs.size();
  progress.Started(static_cast<int>(toCheck));
  run.Run(std::move(jobs));
  progress.Finished();
  {
    const std::lock_guard lock(runMutex_);
    running_ = nullptr;
  }
  allChecked_ = run.RowsWritten() == static_cast<int>(toCheck);
  if (!allChecked_ && !journalPath_.isEmpty())
    std::fprintf(err_, "corvenna-check: %d rows not checked; --resume goes on from \"%s\"\n",
                 static_cast<int>(toCheck) - run.RowsWritten(), journalPath_.toUtf8().constData());
  finalOrder_ =
      table.SortTable(kFinishedRunSortColumn, SortDirection::Descending, RankerOf(UrlCollator()));
}

int CheckCommand::WriteOutputs(const ResultsTable& table) {
  int status = 0;
  const bool outIsTerminal = ::isatty(::fileno(out_)) == 1;
  // Standard output takes the pieces as they come, and nothing more after a write failed.
  const auto print = [&](const ByteWriter& write) {
    bool written = true;
    write([&](std::string_view piece) {
      const std::string escaped = outIsTerminal ? EscapedForTerminal(piece) : std::string();
      const std::string_view bytes = outIsTerminal ? std::string_view(escaped) : piece;
      written = written && std::fwrite(bytes.data(), 1, bytes.size(), out_) == bytes.size();
    });
    if (!written || std::fflush(out_) != 0) {
      Report(QStringLiteral("cannot write to standard output"));
      status = 1;
    }
  };
  // Each output is made only when it was asked for.
  const auto save = [&](const QString& path, const ByteWriter& write) {
    if (path.isEmpty()) return;
    if (path == QLatin1String("-")) return print(write);
    if (const QString error = WriteFileFrom(path, write); !error.isEmpty()) {
      Report(error);
      status = 1;
    }
  };
  const auto whole = [](auto make) -> ByteWriter {
    return [make](const ByteSink& out) { out(make()); };
  };
  const ByteWriter csv = whole([&] { return SaveTableCsv(table, false); });
  save(options_.csvOut, csv);
  save(options_.htmlOut, whole([&] { return WriteHtmlReport(table, HtmlReportStyle{}); }));
  // A million rows' lines are many times the table: they go out a row at a time.
  save(options_.jsonlOut,
       [&](const ByteSink& out) { WriteRowsAsJsonLines(table, DatesFrom(history_.get()), out); });
  save(options_.changesOut, [&](const ByteSink& out) {
    WriteChangesAsJsonLines(table, DatesFrom(history_.get()), out);
  });
  if (!options_.xlsxOut.isEmpty()) {
    std::string workbook;
    if (const QString error = MakeXlsxWorkbook(table, workbook); !error.isEmpty()) {
      Report(error);
      status = 1;
    } else {
      save(options_.xlsxOut, [&workbook](const ByteSink& out) { out(workbook); });
    }
  }
  // The project goes last: a project checked in place names the run its journal is for, so
  // until every other output is new it must stay the one --resume reads.
  bool projectKept = true;
  if (keepPrevious_) {
    const QString previous = options_.projectOut + QStringLiteral(".previous");
    if (const QString error = ReplaceSideFile(previous, projectBytes_, sideFileMode_);
        !error.isEmpty()) {
      Report(error + QStringLiteral("; the project is left as it was"));
      status = 1;
      projectKept = false;
    }
  }
  if (projectKept) save(options_.projectOut, whole([&] { return SaveTableCsv(table, true); }));
  if (options_.projectOut.isEmpty() && options_.csvOut.isEmpty() && options_.htmlOut.isEmpty() &&
      options_.jsonlOut.isEmpty() && options_.changesOut.isEmpty() && options_.xlsxOut.isEmpty())
    save(QStringLiteral("-"), csv);
  if (shard_ && status == 0) {
    if (const QString error = SaveShardSidecar(options_, *shard_, table, finalOrder_, allChecked_);
        !error.isEmpty()) {
      Report(error);
      status = 1;
    }
  }
  // The journal goes only once every output is written and on disk.
  if (allChecked_ && status == 0) {
    SyncFolders(RunFiles(options_));
    journal_.Remove();
  } else if (allChecked_ && !journalPath_.isEmpty()) {
    Report(journal_.Whole()
               ? QStringLiteral("every row was checked; --resume writes the outputs from \"%1\" "
                                "without checking again")
                     .arg(journalPath_)
               : QStringLiteral("--resume goes on from \"%1\", checking again the rows it could "
                                "not keep")
                     .arg(journalPath_));
  }
  return status;
}

bool CheckCommand::ReportChanges(const ResultsTable& table) const {
  const std::map<Change, int> changes = ChangeCounts(table);
  if (!options_.quiet)
    std::fprintf(err_, "corvenna-check: since the last check: %s\n",
                 ChangeCountsText(changes).c_str());
  return std::any_of(changes.begin(), changes.end(),
                     [](const auto& entry) { return IsWorse(entry.first); });
}

int CheckCommand::Run() {
  if (const int status = CheckRenderBrowser(); status != 0) return status;
  comparing_ = !options_.rerunProject.isEmpty();
  keepPrevious_ = KeepsPreviousProject(options_);
  ResultsTable table;
  if (const int status = ReadRows(table); status != 0) return status;
  if (!table.HasRows()) {
    if (shard_ && shard_->listRows > 0) return FinishEmptyShard(options_, *shard_, err_);
    ConsolePrompts(err_).Information(QString::fromUtf8(kNoRowsMessage));
    return 2;
  }
  // A project's rows are compared with the cells they held.
  std::vector<RowJob> jobs = JobsOfRows(table, comparing_);
  ApplyClaims(jobs, claims_);
  if (const int status = OpenJournal(table, jobs); status != 0) return status;
  history_ = OpenRunHistory(options_, err_);
  if (history_) {
    CompareWithHistory(*history_, jobs);
    BeginRunHistory(*history_, options_);
  }
  int written = 0;
  {
    // The signals stay with the run until its outputs are written.
    InterruptWatch watch([this](int signal, int count) { OnSignal(signal, count); });
    CheckRows(table, std::move(jobs));
    if (history_) FinishRunHistory(*history_, table);
    interrupted_ = watch.Count() > 0;
    written = WriteOutputs(table);
  }
  // Something got worse: monitoring takes any status but 0 as "look at this".
  const bool worse = (comparing_ || !claims_.empty()) && ReportChanges(table);
  // A failed write goes first; an interrupted run still wrote what it checked, and says so.
  if (written != 0) return written;
  if (interrupted_) return kExitInterrupted;
  if (worse && !options_.changesOut.isEmpty()) return 3;
  return 0;
}

}  // namespace corvenna
