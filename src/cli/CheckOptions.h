#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "core/pagerank/RankImport.h"

namespace corvenna {

// What one invocation of corvenna-check asks for.
struct CheckOptions {
  QString target;           // --target: Your URL, as typed
  QStringList listFiles;    // backlink lists; standard input when empty
  QString rerunProject;     // --rerun: a saved project to check again
  QString projectOut;       // --project
  QString csvOut;           // --csv
  QString htmlOut;          // --html
  QString jsonlOut;         // --jsonl: a file, or "-" for standard output
  QString changesOut;       // --changes: a file, or "-" for standard output
  bool quiet = false;       // --quiet: nothing on standard error but errors
  bool noBackup = false;    // --no-backup: a project checked in place keeps no ".previous"
  int confirmDelayMs = -1;  // --confirm-delay, in milliseconds; -1 keeps the program's
  int timeoutSeconds = 0;   // --timeout: a page's no-data bound; 0 keeps the program's
  int jobs = 4;             // --jobs: pages downloaded at once
  int perHost = 2;          // --per-host: connections to one host at once
  bool resume = false;      // --resume: go on from the journal of a run that was cut short
  QString pageRankHost;     // --pagerank-host; the built-in service when empty
  QString importRanks;      // --import-ranks: a domain-ranks file or its http(s) address
  std::uint64_t keep = kDefaultRankKeep;  // --keep: how many of its best-ranked domains
  bool help = false;
};

struct ParsedOptions {
  std::optional<CheckOptions> options;
  QString error;  // set when the arguments are not usable
};

ParsedOptions ParseCheckOptions(const QStringList& arguments);
QString CheckUsage();

}  // namespace corvenna
