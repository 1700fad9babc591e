/*
 * Turns a finished table into JSON Lines text, either one object for each data row or one for each
 * changed row. Cells come from the table, while outcomes and changes come from the model by the
 * same row number. The objects keep their keys in the order they were added, so "no" opens each
 * group of cells, and the joining of shards finds row numbers by that.
 */
#include "cli/JsonLines.h"

#include <nlohmann/json.hpp>

#include "core/check/RowChange.h"
#include "core/formats/CellText.h"
#include "core/text/TextHelpers.h"
#include "engine/ResultsModel.h"

namespace corvenna {
namespace {

// Indexed by the table's column number, so the names must stay in the columns' order.
constexpr const char* kCellFields[] = {"no",          "backlink_url", "pagerank",
                                       "anchor_text", "backlink",     "do_follow"};

// The six cells as an export holds them: the link markup reduced to its text.
void AddCells(nlohmann::ordered_json& object, const ResultsTable& table, int row) {
  for (int c = 0; c < 6; ++c) object[kCellFields[c]] = CellSaveText(table, c, row, false);
}

void AddCells(nlohmann::ordered_json& object, const RowCells& cells) {
  for (std::size_t c = 0; c < cells.cells.size(); ++c)
    object[kCellFields[c]] = c == ResultsTable::kLinkColumn ? cells.AnchorText() : cells.cells[c];
}

void AddOutcome(nlohmann::ordered_json& object, const RowOutcome* outcome) {
  object["outcome"] = OutcomeName(outcome ? outcome->kind : Outcome::NotChecked);
  // A row without a single attempt has nothing but its outcome's name; the keys below are left
  // out, not written empty.
  if (outcome == nullptr || outcome->attempts == 0) return;
  object["http_status"] = outcome->httpStatus;
  object["reason"] = outcome->reason;
  object["final_url"] = outcome->finalUrl;
  object["redirects"] = outcome->redirects;
  object["error"] = outcome->error;
  object["robots"] = outcome->robots;
  object["rel"] = outcome->rel;
  object["checked_at"] = outcome->checkedAt;
  object["fetch_ms"] = outcome->fetchMillis;
  object["attempts"] = outcome->attempts;
}

// An indent of -1 keeps the object on one line, and line breaks inside a cell are escaped, so one
// line is one row. The replace handler keeps a bad byte from throwing.
std::string Line(const nlohmann::ordered_json& object) {
  return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + '\n';
}

}  // namespace

std::string RowsAsJsonLines(const ResultsModel& model) {
  const ResultsTable& table = model.Table();
  std::string lines;
  for (int r = table.HasHeaderRow() ? 1 : 0; r < table.RowCount(); ++r) {
    nlohmann::ordered_json row;
    AddCells(row, table, r);
    // Taken from the stored markup, since the exported cell holds just the link's text.
    row["target"] = ExtractHref(table.StoredCell(ResultsTable::kLinkColumn, r));
    AddOutcome(row, model.RowOutcomeOf(r));
    lines += Line(row);
  }
  return lines;
}

std::string ChangesAsJsonLines(const ResultsModel& model) {
  const ResultsTable& table = model.Table();
  std::string lines;
  for (int r = table.HasHeaderRow() ? 1 : 0; r < table.RowCount(); ++r) {
    const RowChange* change = model.RowChangeOf(r);
    if (change == nullptr) continue;
    nlohmann::ordered_json row;
    row["backlink_url"] = CellSaveText(table, ResultsTable::kUrlColumn, r, false);
    row["target"] = ExtractHref(table.StoredCell(ResultsTable::kLinkColumn, r));
    row["change"] = ChangeName(change->kind);
    AddCells(row["old"], change->before);
    AddCells(row["new"], table, r);
    AddOutcome(row, model.RowOutcomeOf(r));
    lines += Line(row);
  }
  return lines;
}

}  // namespace corvenna
