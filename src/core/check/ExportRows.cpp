#include "core/check/ExportRows.h"

#include <algorithm>

#include "core/check/RowCheck.h"
#include "core/check/RunSetup.h"
#include "core/text/TextHelpers.h"

namespace corvenna {
namespace {

// The anchor as the page analysis leaves a link's text (A-Z lower-cased, blanks and control bytes
// trimmed at both ends), so only real differences count as a changed anchor.
std::string AnchorAsChecked(std::string_view anchor) {
  return EscapeAngles(Trim(LowerAscii(anchor)));
}

// The cells a check that agreed with the export would have written.
RowCells ClaimedCells(const ResultsTable& table, int row, const ExportedLink& link) {
  RowCells cells = CellsOfRow(table, row);
  const std::string target = ExtractHref(table.StoredCell(ResultsTable::kLinkColumn, row));
  cells.cells[ResultsTable::kLinkColumn] =
      "<a href=\"" + target + "\">" + (link.anchor ? AnchorAsChecked(*link.anchor) : "-") + "</a>";
  cells.anchorKnown = link.anchor.has_value();
  cells.cells[4] = "Yes";
  cells.cells[5] = link.nofollow ? (*link.nofollow ? "No" : "Yes") : "";
  return cells;
}

bool IsChecked(const RowCells& cells) {
  return cells.Backlink() == "Yes" || cells.Backlink() == "No";
}

}  // namespace

bool AddListRows(ResultsTable& table, const std::string& yourUrl, const BacklinkList& list,
                 LinkClaims& claims) {
  const bool haveYourUrl = !TrimView(yourUrl).empty();
  if (list.kind == BacklinkList::Kind::Plain) {
    if (!haveYourUrl) return TrimView(list.plainText).empty();
    PopulateRows(table, yourUrl, list.plainText);
    return true;
  }
  if (!haveYourUrl && std::any_of(list.links.begin(), list.links.end(), [](const auto& link) {
        return TrimView(link.targetUrl).empty();
      }))
    return false;
  std::string url;
  for (const ExportedLink& link : list.links) {
    // A line break inside a quoted field is no part of an address, and would make two rows.
    url = link.backlinkUrl;
    std::erase_if(url, [](char c) { return c == '\r' || c == '\n'; });
    if (TrimView(url).empty()) continue;
    PopulateRows(table, haveYourUrl ? yourUrl : link.targetUrl, url);
    if (!link.claimed) continue;
    const int row = table.RowCount() - 1;
    RowCells cells = ClaimedCells(table, row, link);
    claims.insert_or_assign({table.GetCell(ResultsTable::kUrlColumn, row),
                             ExtractHref(table.StoredCell(ResultsTable::kLinkColumn, row))},
                            std::move(cells));
  }
  return true;
}

void ApplyClaims(RowJob& job, const LinkClaims& claims) {
  if (claims.empty() || (job.previous && IsChecked(*job.previous))) return;
  const auto claim = claims.find({job.backlinkUrl, job.targetUrl});
  if (claim != claims.end()) job.previous = claim->second;
}

void ApplyClaims(std::vector<RowJob>& jobs, const LinkClaims& claims) {
  for (RowJob& job : jobs) ApplyClaims(job, claims);
}

}  // namespace corvenna
