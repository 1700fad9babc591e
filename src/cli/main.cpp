#include <malloc.h>
#include <unistd.h>
#include <QCoreApplication>
#include <csignal>
#include <cstdio>

#include "cli/CheckCommand.h"
#include "cli/CheckOptions.h"
#include "cli/ImportCommand.h"
#include "cli/MergeCommand.h"
#include "cli/RunHistory.h"
#include "core/net/NetworkInit.h"

int main(int argc, char* argv[]) {
  // Pages of many megabytes come and go by the hundred: with a fixed threshold each buffer is a
  // mapping of its own that goes back to the system when freed, instead of a hole in a heap that
  // only grows.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  // A fixed threshold also fixes the heaps' trim at 128 KiB, and analysing a page of a few dozen
  // kilobytes passes that: every page then gave its memory back to the system and faulted it in
  // again, a sixth of a fast run's time. A few megabytes stay for the next page instead.
  mallopt(M_TRIM_THRESHOLD, 8 << 20);
  // Past a file size limit (ulimit -f) a write fails with "File too large" and is reported like
  // any other failed write, instead of the signal ending the program with nothing said.
  std::signal(SIGXFSZ, SIG_IGN);
  corvenna::InitNetwork();
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName("corvenna-check");

  const corvenna::ParsedOptions parsed = corvenna::ParseCheckOptions(QCoreApplication::arguments());
  if (!parsed.options) {
    std::fprintf(stderr, "corvenna-check: %s\n\n%s", parsed.error.toUtf8().constData(),
                 corvenna::CheckUsage().toUtf8().constData());
    return 2;
  }
  if (parsed.options->help) {
    std::fputs(corvenna::CheckUsage().toUtf8().constData(), stdout);
    return 0;
  }
  if (!parsed.options->importRanks.isEmpty()) {
    corvenna::ImportCommand command(*parsed.options, stderr, ::isatty(::fileno(stderr)) == 1);
    return command.Run();
  }
  if (parsed.options->showHistory) return corvenna::PrintHistory(*parsed.options, stdout, stderr);
  if (!parsed.options->mergeOut.isEmpty())
    return corvenna::MergeShards(*parsed.options, stdout, stderr);
  corvenna::CheckCommand command(*parsed.options, stdin, stdout, stderr);
  return command.Run();
}
