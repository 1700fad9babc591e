#include "cli/JsonLines.h"

#include <nlohmann/json.hpp>

#include "core/formats/CellText.h"
#include "core/text/TextHelpers.h"
#include "engine/ResultsModel.h"

namespace corvenna {

std::string RowsAsJsonLines(const ResultsModel& model) {
  const ResultsTable& table = model.Table();
  std::string lines;
  for (int r = table.HasHeaderRow() ? 1 : 0; r < table.RowCount(); ++r) {
    nlohmann::ordered_json row;
    row["no"] = CellSaveText(table, 0, r, false);
    row["backlink_url"] = CellSaveText(table, 1, r, false);
    row["pagerank"] = CellSaveText(table, 2, r, false);
    row["anchor_text"] = CellSaveText(table, 3, r, false);
    row["backlink"] = CellSaveText(table, 4, r, false);
    row["do_follow"] = CellSaveText(table, 5, r, false);
    row["target"] = ExtractHref(table.StoredCell(ResultsTable::kLinkColumn, r));
    const RowOutcome* outcome = model.RowOutcomeOf(r);
    row["outcome"] = OutcomeName(outcome ? outcome->kind : Outcome::NotChecked);
    if (outcome != nullptr && outcome->attempts > 0) {
      row["http_status"] = outcome->httpStatus;
      row["reason"] = outcome->reason;
      row["final_url"] = outcome->finalUrl;
      row["redirects"] = outcome->redirects;
      row["error"] = outcome->error;
      row["robots"] = outcome->robots;
      row["rel"] = outcome->rel;
      row["checked_at"] = outcome->checkedAt;
      row["fetch_ms"] = outcome->fetchMillis;
      row["attempts"] = outcome->attempts;
    }
    lines += row.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    lines += '\n';
  }
  return lines;
}

}  // namespace corvenna
