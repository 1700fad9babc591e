#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/check/RowCheck.h"
#include "core/formats/BacklinkExport.h"
#include "core/table/ResultsTable.h"

namespace corvenna {

// What backlink exports said about their links, by Backlink URL and target (the href of the row's
// link markup): the cells a first check of the link compares with, as with a project's rows.
using LinkClaims = std::map<std::pair<std::string, std::string>, RowCells>;

// Adds the list's rows to the table, as Start adds a list's lines: a plain list's lines take
// yourUrl as their target; an export's links take yourUrl when it is given and their own target
// otherwise, and what the export says about them goes into claims. False, with nothing added,
// when a row would have no target.
bool AddListRows(ResultsTable& table, const std::string& yourUrl, const BacklinkList& list,
                 LinkClaims& claims);

// A job whose row holds no check of its own compares with what an export said about its link.
void ApplyClaims(RowJob& job, const LinkClaims& claims);
void ApplyClaims(std::vector<RowJob>& jobs, const LinkClaims& claims);

}  // namespace corvenna
