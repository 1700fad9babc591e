/*
 * Folds one check of a link into its stored record and turns a record back into row cells for
 * comparison. ApplyCheck edits the record in place and returns the events that the difference
 * makes; the caller has to store both. The record's read flag separates a link whose page has been
 * read at some time from one with no page state to compare or give back.
 */
#include "core/history/LinkHistory.h"

#include "core/formats/CellText.h"
#include "core/text/TextHelpers.h"

namespace corvenna {
namespace {

// Why a link is counted lost: only a page that was read without it says so.
constexpr const char* kLinkRemoved = "link removed";

// The markup between the link's opening tag and its "</a>".
std::string AnchorMarkup(const std::string& linkCell) {
  const std::size_t open = linkCell.find('>');
  if (open == std::string::npos) return linkCell;
  std::string inner = linkCell.substr(open + 1);
  if (inner.ends_with("</a>")) inner.resize(inner.size() - 4);
  return inner;
}

bool Linked(const std::string& backlink) {
  return backlink == "Yes";
}

}  // namespace

// The store holds one row per target and backlink URL, so a lookup must clean both the same way or
// miss the link.
LinkRecord NewLinkRecord(const RowCells& cells) {
  LinkRecord record;
  record.target = WithoutUserInfo(cells.Target());
  record.backlinkUrl = WithoutUserInfo(Trim(cells.BacklinkUrl()));
  return record;
}

std::vector<LinkEvent> ApplyCheck(LinkRecord& record, const RowCells& after, Outcome outcome,
                                  const std::string& at) {
  std::vector<LinkEvent> events;
  if (outcome == Outcome::NotChecked) return events;
  // Taken before the outcome is overwritten below. With a link in place, the outcomes read, down,
  // down, read give one page-down, then one page-back, and no second "found".
  const bool wasDown = record.read && !record.outcome.empty() &&
                       !PageWasRead(OutcomeFromName(record.outcome).value_or(Outcome::NotChecked));
  record.outcome = std::string(OutcomeName(outcome));
  record.lastChecked = at;
  if (!PageWasRead(outcome)) {
    // Only a page that was read before can go down; its last real state stays for the next check.
    if (record.read && !wasDown)
      events.push_back({"page-down", std::string(OutcomeLabel(outcome))});
    return events;
  }
  if (wasDown) events.push_back({"page-back", {}});
  const bool linkedBefore = record.read && Linked(record.backlink);
  const std::string anchor = AnchorMarkup(after.LinkCell());
  if (outcome == Outcome::Linked) {
    // Set once: a link lost and found again keeps its first date.
    if (record.firstSeen.empty()) record.firstSeen = at;
    record.lastSeen = at;
    if (!linkedBefore) {
      events.push_back({"found", {}});
      record.lostAt.clear();
      record.lostWhy.clear();
    } else {
      if (record.doFollow == "Yes" && after.DoFollow() == "No")
        events.push_back({"now-nofollow", {}});
      if (record.doFollow == "No" && after.DoFollow() == "Yes")
        events.push_back({"now-follow", {}});
      // Both values must be known: going from unknown to known is no change.
      if (record.indexable && after.indexable && *record.indexable != *after.indexable)
        events.push_back({*after.indexable ? "now-indexable" : "now-noindex", {}});
      if (record.anchor != anchor) {
        // Appended piece by piece: GCC 12 at -O3 warns falsely of an overlap in "\"" + string.
        std::string detail = "\"";
        detail += StripTags(record.anchor);
        detail += "\" before, \"";
        detail += StripTags(anchor);
        detail += "\" now";
        events.push_back({"anchor-changed", std::move(detail)});
      }
    }
  } else if (linkedBefore) {
    events.push_back({"lost", kLinkRemoved});
    record.lostAt = at;
    record.lostWhy = kLinkRemoved;
  }
  // The page's state is replaced last, because the comparisons above need the old values.
  record.read = true;
  record.pageRank = after.cells[2];
  record.anchor = anchor;
  record.backlink = after.Backlink();
  record.doFollow = after.DoFollow();
  record.indexable = after.indexable;
  return events;
}

std::optional<RowCells> CellsFromHistory(const LinkRecord& record, const RowCells& row) {
  if (!record.read) return std::nullopt;
  RowCells cells = row;
  cells.cells[2] = record.pageRank;
  // The record keeps only the anchor markup, so the address comes from the row.
  cells.cells[3] = "<a href=\"" + ExtractHref(row.LinkCell()) + "\">" + record.anchor + "</a>";
  cells.cells[4] = record.backlink;
  cells.cells[5] = record.doFollow;
  cells.anchorKnown = true;
  cells.indexable = record.indexable;
  return cells;
}

}  // namespace corvenna
