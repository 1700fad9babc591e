#pragma once

#include <cstdio>
#include <memory>
#include <vector>

#include "cli/CheckOptions.h"
#include "core/check/RowCheck.h"
#include "core/history/HistorySession.h"
#include "engine/JsonLines.h"

namespace corvenna {

class ResultsTable;
class ResultsTable;

// The link history of a batch run; nullptr with --no-history. Problems with the store are said on
// `err`, one line each, and leave the run without it.
std::unique_ptr<HistorySession> OpenRunHistory(const CheckOptions& options, std::FILE* err);

// Each job compared with cells is compared with the link's state the last time its page was read,
// when the history has it: the project's cells cannot tell a page that was down from a link that
// was gone.
void CompareWithHistory(HistorySession& history, std::vector<RowJob>& jobs);

// Begins the run in the history, naming the project or lists it checks.
void BeginRunHistory(HistorySession& history, const CheckOptions& options);

// Ends the run in the history with every row's outcome.
void FinishRunHistory(HistorySession& history, const ResultsTable& table);

// The dates the outputs give for a row's link; none without a history.
LinkDatesOf DatesFrom(HistorySession* history);

// --history [TARGET]: the runs, then the latest events, as JSON Lines on `out`. The exit status.
int PrintHistory(const CheckOptions& options, std::FILE* out, std::FILE* err);

}  // namespace corvenna
