#include "cli/CheckCommand.h"

#include <unistd.h>
#include <QEventLoop>
#include <QSocketNotifier>
#include <csignal>
#include <string>

#include "cli/ConsolePrompts.h"
#include "cli/JsonLines.h"
#include "cli/ProgressReporter.h"
#include "core/formats/CsvReader.h"
#include "core/formats/CsvWriter.h"
#include "core/formats/HtmlReport.h"
#include "engine/FileStore.h"
#include "engine/ResultsModel.h"
#include "engine/RunController.h"

namespace corvenna {
namespace {

// Ctrl+C arrives on a signal handler; a pipe carries it into the event loop.
int interruptPipe[2] = {-1, -1};

void OnInterrupt(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(interruptPipe[1], &byte, 1);
}

std::string ReadStream(std::FILE* in) {
  std::string bytes;
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) bytes.append(buffer, n);
  return bytes;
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
  controller.SetSettings(settings);

  auto report = [this](const QString& message) {
    std::fprintf(err_, "corvenna-check: %s\n", message.toUtf8().constData());
  };

  std::string target;
  std::string list;
  try {
    if (!options_.rerunProject.isEmpty()) {
      ResultsTable table;
      LoadTableCsv(ReadFileBytes(options_.rerunProject), table, -1);
      table.ClearSortState();
      model.ReplaceTable(std::move(table));
    } else {
      target = ToBytes(options_.target);
      if (options_.listFiles.isEmpty()) list = ReadStream(in_);
      for (const QString& file : options_.listFiles) {
        std::string bytes = ReadFileBytes(file);
        if (!list.empty() && list.back() != '\n' && list.back() != '\r') list += '\n';
        list += bytes;
      }
    }
  } catch (const FileEmptyError& error) {
    report(options_.rerunProject + ": " + QString::fromUtf8(error.what()));
    return 1;
  } catch (const std::exception& error) {
    report(QString::fromUtf8(error.what()));
    return 1;
  }

  ProgressReporter progress(model, err_, ::isatty(::fileno(err_)) == 1);
  QEventLoop loop;
  connect(&controller, &RunController::rowWritten, this,
          [&progress](int row) { progress.RowWritten(row); });
  connect(&controller, &RunController::runFinished, &loop, &QEventLoop::quit);

  if (::pipe(interruptPipe) != 0) interruptPipe[0] = interruptPipe[1] = -1;
  std::unique_ptr<QSocketNotifier> interrupts;
  int interruptCount = 0;
  if (interruptPipe[0] >= 0) {
    interrupts = std::make_unique<QSocketNotifier>(interruptPipe[0], QSocketNotifier::Read);
    connect(interrupts.get(), &QSocketNotifier::activated, this, [&] {
      char byte;
      [[maybe_unused]] const ssize_t got = ::read(interruptPipe[0], &byte, 1);
      if (++interruptCount == 1) {
        std::fprintf(err_, "\ncorvenna-check: stopping; waiting for the running pages\n");
        controller.Stop();
      } else {
        controller.AbortDownloads();
      }
    });
    std::signal(SIGINT, OnInterrupt);
  }

  controller.Start(target, list);
  const bool started = controller.IsBusy(false);
  if (started) {
    progress.Started(model.TableRowCount() - 1);
    loop.exec();
    progress.Finished();
  }
  std::signal(SIGINT, SIG_DFL);
  interrupts.reset();
  for (int& fd : interruptPipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  if (!started) return 2;

  int status = 0;
  auto save = [&](const QString& path, const std::string& bytes) {
    if (path.isEmpty()) return;
    if (const QString error = WriteFileBytes(path, bytes); !error.isEmpty()) {
      report(error);
      status = 1;
    }
  };
  const ResultsTable& table = model.Table();
  save(options_.projectOut, SaveTableCsv(table, true));
  save(options_.csvOut, SaveTableCsv(table, false));
  if (!options_.htmlOut.isEmpty())
    save(options_.htmlOut, WriteHtmlReport(table, HtmlReportStyle{}));
  const auto print = [&](const std::string& bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), out_) != bytes.size() ||
        std::fflush(out_) != 0) {
      report(QStringLiteral("cannot write to standard output"));
      status = 1;
    }
  };
  if (options_.jsonlOut == QLatin1String("-"))
    print(RowsAsJsonLines(model));
  else if (!options_.jsonlOut.isEmpty())
    save(options_.jsonlOut, RowsAsJsonLines(model));
  if (options_.projectOut.isEmpty() && options_.csvOut.isEmpty() && options_.htmlOut.isEmpty() &&
      options_.jsonlOut.isEmpty())
    print(SaveTableCsv(table, false));
  return status;
}

}  // namespace corvenna
