#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/check/RowChange.h"
#include "core/check/RowOutcome.h"

namespace corvenna {

// What the link history remembers of one link (a target and a page that should link to it).
// Addresses are kept without "user:password@", so that the history holds no secret.
struct LinkRecord {
  std::string target;
  std::string backlinkUrl;
  // The state the page showed the last time it was read; a page that could not be read leaves
  // it as it was, so that the next comparison is with what the link really was.
  bool read = false;  // the page was read at least once
  std::string pageRank;
  std::string anchor;  // the Anchor Text cell's markup between <a ...> and </a>
  std::string backlink;
  std::string doFollow;
  std::optional<bool> indexable;  // whether search engines could index the page, when it was read
  std::string outcome;    // the last check's outcome, "link-missing"
  std::string firstSeen;  // when the link was first found; times are UTC, "2026-12-16T09:30:00Z"
  std::string lastSeen;   // when it was last found
  std::string lastChecked;
  std::string lostAt;  // when it went missing, while it stays missing
  std::string lostWhy;

  bool operator==(const LinkRecord&) const = default;
};

// When a link was first and last seen linked, and when it was lost; empty when it never was.
struct LinkDates {
  std::string firstSeen;
  std::string lastSeen;
  std::string lostAt;
  std::string lostWhy;
};

// A row's link dates from the history; nothing when there is no history to ask.
using LinkDatesOf = std::function<std::optional<LinkDates>(const RowCells& row)>;

// A change in a link's state, as the history keeps it: "found", "lost", "page-down",
// "page-back", "now-nofollow", "now-follow", "now-noindex", "now-indexable" or "anchor-changed".
struct LinkEvent {
  std::string kind;
  std::string detail;  // for people: what it was, what it is

  bool operator==(const LinkEvent&) const = default;
};

// The record the history starts for a row's link.
LinkRecord NewLinkRecord(const RowCells& cells);

// Puts one check of the link into its record, `at` being when it happened, and gives the events
// it makes; `after` carries the page's indexability as the check found it. A row not checked
// changes nothing.
std::vector<LinkEvent> ApplyCheck(LinkRecord& record, const RowCells& after, Outcome outcome,
                                  const std::string& at);

// The cells to compare a row's check with: the row's own, with the link's state as the page last
// showed it; nothing when the history never read the page.
std::optional<RowCells> CellsFromHistory(const LinkRecord& record, const RowCells& row);

}  // namespace corvenna
