/*
 * Turns table rows into JSON lines and hands them to the sink one by one, so the whole output need
 * not be held in memory. Both writers skip the header row, build an ordered object for each row
 * they report, and share AddCells and AddOutcome. Keys come out in the order they are first
 * assigned, so the order of these calls is part of the output format. Addresses and error texts
 * have their passwords hidden before they enter the object.
 */
#include "engine/JsonLines.h"

#include <nlohmann/json.hpp>

#include "core/check/RowChange.h"
#include "core/check/RunSetup.h"
#include "core/formats/CellText.h"
#include "core/table/ResultsTable.h"
#include "core/text/HiddenPasswords.h"
#include "core/text/TextHelpers.h"

namespace corvenna {
namespace {

// Indexed by column number, so the names must stay in the table's column order; both AddCells
// overloads write through this list.
constexpr const char* kCellFields[] = {"no",          "backlink_url", "pagerank",
                                       "anchor_text", "backlink",     "do_follow"};

// The six cells as an export holds them: the link markup reduced to its text, the address's
// password hidden.
void AddCells(nlohmann::ordered_json& object, const ResultsTable& table, int row) {
  for (int c = 0; c < 6; ++c) object[kCellFields[c]] = CellSaveText(table, c, row, false);
  // Assigning to a key that exists replaces its value and keeps its place, so the address stays
  // second in the object.
  object[kCellFields[ResultsTable::kUrlColumn]] =
      HideUrlPassword(CellSaveText(table, ResultsTable::kUrlColumn, row, false));
}

// The cells here come from a saved copy of the row, so the link column is reduced to its anchor
// text here instead of by CellSaveText.
void AddCells(nlohmann::ordered_json& object, const RowCells& cells) {
  for (std::size_t c = 0; c < cells.cells.size(); ++c)
    object[kCellFields[c]] = c == ResultsTable::kLinkColumn  ? cells.AnchorText()
                             : c == ResultsTable::kUrlColumn ? HideUrlPassword(cells.cells[c])
                                                             : cells.cells[c];
}

// The target of the row's link markup, its password hidden.
std::string TargetOf(const ResultsTable& table, int row) {
  return HideUrlPassword(ExtractHref(table.StoredCell(ResultsTable::kLinkColumn, row)));
}

// The link's dates, with the other times of the line.
void AddDates(nlohmann::ordered_json& object, const std::optional<LinkDates>& dates) {
  // Without dates the three keys are left out altogether; with dates, an empty time is written as
  // null, so a reader can tell "never" from "not asked for".
  if (!dates) return;
  const auto time = [](const std::string& at) {
    return at.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(at);
  };
  object["first_seen"] = time(dates->firstSeen);
  object["last_seen"] = time(dates->lastSeen);
  object["lost_at"] = time(dates->lostAt);
}

// Every link to the target the page holds, as written, passwords hidden.
void AddLinks(nlohmann::ordered_json& object, const RowOutcome& outcome) {
  nlohmann::ordered_json links = nlohmann::ordered_json::array();
  for (const PageLink& link : outcome.links) {
    // Three pairs that each start with a string make the library build an object here, not an
    // array of arrays.
    links.push_back({{"href", HideUrlPassword(link.href)},
                     {"anchor_text", link.anchorText},
                     {"rel", link.rel}});
  }
  object["links"] = std::move(links);
  object["link_count"] = outcome.linkCount;
}

void AddOutcome(nlohmann::ordered_json& object, const RowOutcome* outcome,
                const std::optional<LinkDates>& dates) {
  object["outcome"] = OutcomeName(outcome ? outcome->kind : Outcome::NotChecked);
  // A row without a single attempt gets its outcome name and dates only; the fields below would
  // hold nothing but defaults.
  if (outcome == nullptr || outcome->attempts == 0) return AddDates(object, dates);
  object["http_status"] = outcome->httpStatus;
  object["reason"] = outcome->reason;
  object["final_url"] = HideUrlPassword(outcome->finalUrl);
  object["redirects"] = outcome->redirects;
  object["error"] = HidePasswords(outcome->error);
  object["robots"] = outcome->robots;
  object["rel"] = outcome->rel;
  // Only a row whose anchor text was cut says so: every other line stays as it was.
  if (outcome->anchorCut) object["anchor_cut"] = true;
  // Likewise the rows a browser looked at.
  if (outcome->rendered) object["rendered"] = true;
  if (!outcome->renderFailed.empty())
    object["render_failed"] = HidePasswords(outcome->renderFailed);
  // Links and indexability come from the page's content, so they are written only when the page
  // was read.
  if (PageWasRead(outcome->kind)) {
    AddLinks(object, *outcome);
    object["indexable"] = outcome->indexable;
    if (!outcome->indexable) object["index_reason"] = outcome->indexReason;
    if (!outcome->canonicalUrl.empty())
      object["canonical_url"] = HideUrlPassword(outcome->canonicalUrl);
    if (!outcome->robotsRule.empty()) object["robots_txt_rule"] = outcome->robotsRule;
  }
  object["checked_at"] = outcome->checkedAt;
  AddDates(object, dates);
  object["fetch_ms"] = outcome->fetchMillis;
  object["attempts"] = outcome->attempts;
}

std::string Line(const nlohmann::ordered_json& object) {
  // An indent of -1 keeps the object on one line, and line breaks inside strings are escaped, so
  // the added newline is the only one. The replace handler keeps dump from throwing on bytes that
  // are not UTF-8.
  return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + '\n';
}

std::optional<LinkDates> DatesOfRow(const LinkDatesOf& dates, const ResultsTable& table, int row) {
  // The callback is optional and is tested before the call; an unset one gives no dates for any
  // row.
  return dates ? dates(CellsOfRow(table, row)) : std::nullopt;
}

}  // namespace

void WriteRowsAsJsonLines(const ResultsTable& table, const LinkDatesOf& dates,
                          const ByteSink& out) {
  for (int r = table.HasHeaderRow() ? 1 : 0; r < table.RowCount(); ++r) {
    nlohmann::ordered_json row;
    AddCells(row, table, r);
    row["target"] = TargetOf(table, r);
    AddOutcome(row, table.OutcomeOf(r), DatesOfRow(dates, table, r));
    out(Line(row));
  }
}

void WriteChangesAsJsonLines(const ResultsTable& table, const LinkDatesOf& dates,
                             const ByteSink& out) {
  for (int r = table.HasHeaderRow() ? 1 : 0; r < table.RowCount(); ++r) {
    const RowChange* change = table.ChangeOf(r);
    if (change == nullptr) continue;
    nlohmann::ordered_json row;
    row["backlink_url"] = HideUrlPassword(CellSaveText(table, ResultsTable::kUrlColumn, r, false));
    row["target"] = TargetOf(table, r);
    row["change"] = ChangeName(change->kind);
    // The new "old" member starts as null and becomes an object at its first key. The reference is
    // used only within this call, because adding another key to row can move its members.
    AddCells(row["old"], change->before);
    AddCells(row["new"], table, r);
    AddOutcome(row, table.OutcomeOf(r), DatesOfRow(dates, table, r));
    out(Line(row));
  }
}

}  // namespace corvenna
