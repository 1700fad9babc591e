#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/check/PageAnalysis.h"
#include "core/pagerank/RankImport.h"

namespace corvenna {

// One part of a list split among machines: rows whose registrable domain hashes to index of count.
struct ShardChoice {
  int index = 0;  // K, from 0 to count - 1
  int count = 1;  // N
};

// What one invocation of corvenna-check asks for.
struct CheckOptions {
  QString target;           // --target: Your URL, as typed; an export's own targets when empty
  QStringList listFiles;    // backlink lists or exports; standard input when empty
  QString rerunProject;     // --rerun: a saved project to check again
  QString projectOut;       // --project
  QString csvOut;           // --csv
  QString htmlOut;          // --html
  QString jsonlOut;         // --jsonl: a file, or "-" for standard output
  QString changesOut;       // --changes: a file, or "-" for standard output
  QString xlsxOut;          // --xlsx: an Excel workbook
  bool quiet = false;       // --quiet: nothing on standard error but errors
  bool noBackup = false;    // --no-backup: a project checked in place keeps no ".previous"
  int confirmDelayMs = -1;  // --confirm-delay, in milliseconds; -1 keeps the program's
  int timeoutSeconds = 0;   // --timeout: a page's no-data bound; 0 keeps the program's
  // --retry-delays: the waits before each further download of a failed page; none keeps the
  // program's
  std::optional<std::vector<std::chrono::milliseconds>> retryDelays;
  int jobs = 4;             // --jobs: pages downloaded at once
  int perHost = 2;          // --per-host: connections to one host at once
  bool resume = false;      // --resume: go on from the journal of a run that was cut short
  bool robotsTxt = false;   // --robots-txt: each host's robots.txt decides whether it is indexed
  LinkMatch linkMatch = LinkMatch::Prefix;  // --match: how a link must match Your URL
  // --render: pages with scripts and no link are looked at again in a browser
  bool render = false;
  int renderTimeMs = 5000;            // --render-time, in milliseconds
  int renderStartTimeMs = 20000;      // --render-start-time, in milliseconds
  QString renderBrowser;              // --render-browser; "chromium" on PATH when empty
  bool renderWithoutSandbox = false;  // --render-without-sandbox
  QString pageRankHost;     // --pagerank-host; the built-in service when empty
  QString importRanks;      // --import-ranks: a domain-ranks file or its http(s) address
  std::uint64_t keep = kDefaultRankKeep;  // --keep: how many of its best-ranked domains
  std::optional<ShardChoice> shard;       // --shard K/N or auto/N, the index worked out
  QString mergeOut;  // --merge: the project the shards' projects (listFiles) are joined into
  bool noHistory = false;    // --no-history: the run neither reads nor writes the link history
  bool showHistory = false;  // --history: print the history's runs and latest events
  QString historyTarget;     // --history TARGET: only those of this target
  bool help = false;
};

struct ParsedOptions {
  std::optional<CheckOptions> options;
  QString error;  // set when the arguments are not usable
};

// --shard auto/N takes its index from the job runner's variables in `environment`.
ParsedOptions ParseCheckOptions(
    const QStringList& arguments,
    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
QString CheckUsage();

}  // namespace corvenna
