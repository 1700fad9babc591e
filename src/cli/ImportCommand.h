#pragma once

#include <cstdio>

#include "cli/CheckOptions.h"

namespace corvenna {

// corvenna-check --import-ranks: reads a domain-ranks file into the installed rank store, with a
// progress bar on a terminal; Ctrl+C gives up and keeps the ranks imported before.
class ImportCommand final {
 public:
  ImportCommand(CheckOptions options, std::FILE* err, bool terminal);

  // The exit status: 0 when the ranks were imported, 1 when not (the ranks imported before stay).
  int Run();

 private:
  CheckOptions options_;
  std::FILE* err_;
  bool terminal_;
};

}  // namespace corvenna
