#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/check/CheckSettings.h"
#include "core/check/PageCheck.h"
#include "core/check/RowChange.h"
#include "core/check/RowOutcome.h"

namespace corvenna {

// One row to check: the page and the link target, as the row's cells hold them.
struct RowJob {
  int row = 0;
  std::string backlinkUrl;  // column 1, as typed
  std::string targetUrl;    // the href of column 3's link markup
  // When the run checks rows again: the cells the row held. A link they show found is called lost
  // only when a second download, confirmDelay later, finds it missing too.
  std::optional<RowCells> previous;
};

// What checking a row gives: the texts of its columns 2 to 5.
struct RowResult {
  int row = 0;
  // False when the job could not run to the end: the row keeps the cells it had.
  bool checked = false;
  std::string pageRank;
  std::string linkCell;  // link markup whose text is the anchor text or "not found"
  std::string backlink;  // "Yes" or "No"
  std::string doFollow;  // "Yes" or "No"
  RowOutcome outcome;    // why the cells read as they do; never written to the row's files
  std::optional<RowCells> previous;  // the job's, handed on for the comparison
  LinkFinding link;                  // the link found, as the page analysis read it
  std::string targetUrl;  // the target, with "http://" added once the page was fetched
};

// The table draws column 3 as markup, so an anchor's own angle brackets must not open a tag.
std::string EscapeAngles(std::string_view text);

// The row's cells from its PageRank and its page's verdict. A verdict of NotChecked gives an
// unchecked row.
RowResult ResultOfRow(int row, std::string pageRank, PageVerdict verdict);

}  // namespace corvenna
