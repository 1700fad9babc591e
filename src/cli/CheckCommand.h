#pragma once

#include <QObject>
#include <cstdio>

#include "cli/CheckOptions.h"
#include "core/check/CheckSettings.h"

namespace corvenna {

// One batch run: reads the backlink list or the project, checks every row with the same engine as
// the window, and writes the outputs. Needs a running QCoreApplication event loop to be possible.
class CheckCommand final : public QObject {
  Q_OBJECT

 public:
  CheckCommand(CheckOptions options, std::FILE* in, std::FILE* out, std::FILE* err);

  // The exit status: 0 when the run finished, 1 when a file could not be read or written, 2 when
  // there was nothing to check, 3 with --changes when a link was lost or turned nofollow,
  // kExitInterrupted when a signal stopped the run and the outputs hold what was checked.
  int Run();
  static constexpr int kExitInterrupted = 4;

  // The bounds and addresses the run starts from: the program's own unless a test points them at
  // its server. --pagerank-host still decides the toolbar service.
  void SetSettings(const CheckSettings& settings) { settings_ = settings; }

 private:
  CheckOptions options_;
  CheckSettings settings_;
  std::FILE* in_;
  std::FILE* out_;
  std::FILE* err_;
};

}  // namespace corvenna
