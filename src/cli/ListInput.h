#pragma once

#include <cstdio>

#include "cli/CheckOptions.h"
#include "core/check/ExportRows.h"
#include "core/table/ResultsTable.h"

namespace corvenna {

// Reads the backlink lists (the LIST files, or `in` when there are none) into the table's rows:
// plain lists and backlink exports alike, each export's link with its own target unless --target
// is given. What the exports say about their links goes into claims. Returns the exit status that
// ends the run early (1: a file cannot be read, 2: a list that cannot be used), or 0; messages go
// to err.
int ReadBacklinkLists(const CheckOptions& options, std::FILE* in, std::FILE* err,
                      ResultsTable& table, LinkClaims& claims);

}  // namespace corvenna
