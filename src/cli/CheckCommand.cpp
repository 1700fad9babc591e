#include "cli/CheckCommand.h"

#include <unistd.h>
#include <QEventLoop>
#include <QFileInfo>
#include <QSocketNotifier>
#include <algorithm>
#include <csignal>
#include <map>
#include <optional>
#include <string>

#include "cli/CheckRun.h"
#include "cli/ConsolePrompts.h"
#include "cli/JsonLines.h"
#include "cli/ProgressReporter.h"
#include "cli/RunJournal.h"
#include "core/check/RowChange.h"
#include "core/formats/CsvReader.h"
#include "core/formats/CsvWriter.h"
#include "core/formats/HtmlReport.h"
#include "core/pagerank/RankStoreLocation.h"
#include "core/text/TextHelpers.h"
#include "engine/FileStore.h"
#include "engine/ResultsModel.h"
#include "engine/RunController.h"

namespace corvenna {
namespace {

// Ctrl+C, and the SIGTERM and SIGHUP of cron, systemd and a closing terminal, arrive on a signal
// handler; a pipe carries the signal's number into the event loop.
int interruptPipe[2] = {-1, -1};
constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};

void OnInterrupt(int signal) {
  const char byte = static_cast<char>(signal);
  [[maybe_unused]] const ssize_t written = ::write(interruptPipe[1], &byte, 1);
}

// Beside the first file the run writes; empty when it writes only to standard output.
QString JournalPath(const CheckOptions& options) {
  for (const QString& output : {options.projectOut, options.csvOut, options.htmlOut,
                                options.jsonlOut, options.changesOut}) {
    // No journal beside a device or pipe such as /dev/stdout.
    if (output.isEmpty() || output == QLatin1String("-")) continue;
    if (const QFileInfo info(output); info.exists() && !info.isFile()) continue;
    return RunJournal::PathBeside(output);
  }
  return {};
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

std::string ReadStream(std::FILE* in) {
  std::string bytes;
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) bytes.append(buffer, n);
  return bytes;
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

int CheckCommand::Run() {
  ResultsModel model;
  ConsolePrompts prompts(err_);
  RunController controller(model, prompts);
  CheckSettings settings = settings_;
  if (!options_.pageRankHost.isEmpty()) settings.pageRankHost = ToBytes(options_.pageRankHost);
  if (options_.timeoutSeconds > 0) {
    const std::chrono::seconds bound{options_.timeoutSeconds};
    settings.page.idleTimeout = bound;
    settings.page.connectTimeout =
        std::min<std::chrono::milliseconds>(bound, std::chrono::seconds{15});
    // Room for the retries of a page that answers, slowly or with errors.
    settings.page.totalTimeout = 4 * bound;
  }
  if (options_.confirmDelayMs >= 0)
    settings.confirmDelay = std::chrono::milliseconds{options_.confirmDelayMs};
  controller.SetSettings(settings);

  auto report = [this](const QString& message) {
    std::fprintf(err_, "corvenna-check: %s\n", message.toUtf8().constData());
  };

  std::string target;
  std::string list;
  // The project as it was read, for PROJECT.previous.
  std::string projectBytes;
  const bool comparing = !options_.rerunProject.isEmpty();
  const bool keepPrevious = KeepsPreviousProject(options_);
  try {
    if (comparing) {
      ResultsTable table;
      projectBytes = ReadFileBytes(options_.rerunProject);
      if (const std::string problem = ProjectProblem(projectBytes, table); !problem.empty()) {
        report(QStringLiteral("Cannot open project \"%1\": %2")
                   .arg(options_.rerunProject, QString::fromStdString(problem)));
        return 1;
      }
      table.ClearSortState();
      model.ReplaceTable(std::move(table));
      if (!keepPrevious) projectBytes = std::string();
    } else {
      target = ToBytes(options_.target);
      if (options_.listFiles.isEmpty()) list = ReadStream(in_);
      for (const QString& file : options_.listFiles) {
        std::string bytes = ReadFileBytes(file);
        if (!list.empty() && list.back() != '\n' && list.back() != '\r') list += '\n';
        list += bytes;
      }
    }
  } catch (const std::exception& error) {
    report(QString::fromUtf8(error.what()));
    return 1;
  }

  // Rows come from the project, or from the lists as the window's Start makes them.
  if (options_.rerunProject.isEmpty() && !TrimView(target).empty() && !TrimView(list).empty())
    controller.Populate(target, list);
  if (!model.Table().HasRows()) {
    prompts.Information(QStringLiteral("There are no rows to check backlinks for."));
    return 2;
  }
  // A project's rows are compared with the cells they held.
  const auto previousOf = [&](int row) {
    return comparing ? std::optional(CellsOfRow(model.Table(), row)) : std::nullopt;
  };
  std::vector<RowJob> jobs;
  for (int r = 1; r < model.TableRowCount(); ++r)
    jobs.push_back({r, model.GetCell(1, r), ExtractHref(model.GetCell(3, r)), previousOf(r)});

  // The journal goes beside the first file the run writes.
  RunJournal journal;
  const QString journalPath = JournalPath(options_);
  const std::string fingerprint = RunJournal::Fingerprint(jobs);
  if (options_.resume) {
    if (journalPath.isEmpty()) {
      report(QStringLiteral("--resume needs the output file whose journal it goes on from"));
      return 2;
    }
    std::vector<RowResult> finished;
    if (const QString error = journal.Resume(journalPath, fingerprint, finished);
        !error.isEmpty()) {
      report(error);
      return 1;
    }
    std::vector<bool> done(jobs.size() + 1, false);
    for (RowResult& row : finished) {
      if (row.row < 1 || row.row > static_cast<int>(jobs.size())) continue;
      row.previous = previousOf(row.row);
      model.WriteRowResult(row);
      done[static_cast<std::size_t>(row.row)] = true;
    }
    std::erase_if(jobs,
                  [&done](const RowJob& job) { return done[static_cast<std::size_t>(job.row)]; });
    if (!options_.quiet)
      std::fprintf(err_, "corvenna-check: %zu rows were checked already; checking the other %zu\n",
                   finished.size(), jobs.size());
  } else if (!journalPath.isEmpty()) {
    if (const QString error = journal.Begin(journalPath, fingerprint); !error.isEmpty()) {
      report(error);
      return 1;
    }
  }

  BatchSettings batch;
  batch.check = settings;
  // Opened for this run: ranks imported since the last one count at once.
  try {
    batch.check.rankStore = OpenInstalledRankStore();
  } catch (const std::exception& error) {
    report(QStringLiteral("The imported PageRank data cannot be used, so this run asks the "
                          "toolbar service alone: ") +
           QString::fromUtf8(error.what()));
  }
  batch.jobs = options_.jobs;
  batch.perHost = options_.perHost;
  ProgressReporter progress(model, err_, ::isatty(::fileno(err_)) == 1);
  progress.SetQuiet(options_.quiet);
  CheckRun run(model, batch, progress, journalPath.isEmpty() ? nullptr : &journal);

  if (::pipe(interruptPipe) != 0) interruptPipe[0] = interruptPipe[1] = -1;
  std::unique_ptr<QSocketNotifier> interrupts;
  int interruptCount = 0;
  if (interruptPipe[0] >= 0) {
    interrupts = std::make_unique<QSocketNotifier>(interruptPipe[0], QSocketNotifier::Read);
    connect(interrupts.get(), &QSocketNotifier::activated, this, [&] {
      char byte = 0;
      if (::read(interruptPipe[0], &byte, 1) != 1) return;
      // Any of the signals stops the run; a Ctrl+C after that gives up the running pages.
      if (++interruptCount == 1) {
        std::fprintf(err_, "\ncorvenna-check: stopping; waiting for the running pages\n");
        run.Stop();
      } else if (byte == SIGINT) {
        run.Abort();
      }
    });
    for (const int signal : kInterruptSignals) std::signal(signal, OnInterrupt);
  }

  const std::size_t toCheck = jobs.size();
  progress.Started(static_cast<int>(toCheck));
  run.Run(std::move(jobs));
  progress.Finished();
  for (const int signal : kInterruptSignals) std::signal(signal, SIG_DFL);
  interrupts.reset();
  for (int& fd : interruptPipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  model.SortTable(2, SortDirection::Descending);
  if (run.RowsWritten() == static_cast<int>(toCheck))
    journal.Remove();
  else if (!journalPath.isEmpty())
    std::fprintf(err_, "corvenna-check: %d rows not checked; --resume goes on from \"%s\"\n",
                 static_cast<int>(toCheck) - run.RowsWritten(), journalPath.toUtf8().constData());

  // An interrupted run still writes what it checked, and says so in its status.
  int status = interruptCount > 0 ? kExitInterrupted : 0;
  const auto print = [&](const std::string& bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), out_) != bytes.size() ||
        std::fflush(out_) != 0) {
      report(QStringLiteral("cannot write to standard output"));
      status = 1;
    }
  };
  // Each output is made only when it was asked for.
  const auto save = [&](const QString& path, const auto& make) {
    if (path.isEmpty()) return;
    const std::string bytes = make();
    if (path == QLatin1String("-")) return print(bytes);
    if (const QString error = WriteFileBytes(path, bytes); !error.isEmpty()) {
      report(error);
      status = 1;
    }
  };
  const ResultsTable& table = model.Table();
  const auto csv = [&] { return SaveTableCsv(table, false); };
  bool projectKept = true;
  if (keepPrevious) {
    const QString previous = options_.projectOut + QStringLiteral(".previous");
    if (const QString error = WriteFileBytes(previous, projectBytes); !error.isEmpty()) {
      report(error + QStringLiteral("; the project is left as it was"));
      status = 1;
      projectKept = false;
    }
  }
  if (projectKept) save(options_.projectOut, [&] { return SaveTableCsv(table, true); });
  save(options_.csvOut, csv);
  save(options_.htmlOut, [&] { return WriteHtmlReport(table, HtmlReportStyle{}); });
  save(options_.jsonlOut, [&] { return RowsAsJsonLines(model); });
  save(options_.changesOut, [&] { return ChangesAsJsonLines(model); });
  if (options_.projectOut.isEmpty() && options_.csvOut.isEmpty() && options_.htmlOut.isEmpty() &&
      options_.jsonlOut.isEmpty() && options_.changesOut.isEmpty())
    save(QStringLiteral("-"), csv);

  if (comparing) {
    const std::map<Change, int> changes = model.ChangeCounts();
    if (!options_.quiet)
      std::fprintf(err_, "corvenna-check: since the last check: %s\n",
                   ChangeCountsText(changes).c_str());
    // Something got worse: monitoring takes any status but 0 as "look at this".
    const bool worse = std::any_of(changes.begin(), changes.end(),
                                   [](const auto& entry) { return IsWorse(entry.first); });
    if (!options_.changesOut.isEmpty() && worse && status == 0) status = 3;
  }
  return status;
}

}  // namespace corvenna
