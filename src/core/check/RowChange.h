#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/check/RowOutcome.h"

namespace corvenna {

// A row's six cells as its project file holds them: the Anchor Text cell keeps its link markup.
struct RowCells {
  std::array<std::string, 6> cells;
  // Whether the Anchor Text cell says what the link's text was: an export that names no anchor
  // claims only that the link is there.
  bool anchorKnown = true;
  // Whether search engines could index the page when these cells were read; unknown for cells a
  // project file gives, which has no place for it.
  std::optional<bool> indexable;

  const std::string& BacklinkUrl() const { return cells[1]; }
  const std::string& LinkCell() const { return cells[3]; }
  const std::string& Backlink() const { return cells[4]; }
  const std::string& DoFollow() const { return cells[5]; }
  // The href of the link markup, "http://" added when it has no scheme.
  std::string Target() const;
  // The link's visible text: the anchor text, or "not found".
  std::string AnchorText() const;

  bool operator==(const RowCells&) const = default;
};


// What changed for a row since the cells it held before its check.
enum class Change {
  Unchanged,
  Lost,           // linked before; the page was read now (twice) and holds no link
  NowNofollow,    // followed before, nofollow now
  NowFollow,      // nofollow before, followed now
  AnchorChanged,  // linked before and now, with other anchor text
  PageDown,       // linked before; the page could not be checked now (the outcome says why)
  Found,          // checked and not linked before, linked now
  NowNoindex,     // linked on an indexable page before, on one search engines do not index now
  NowIndexable,   // linked on a page not indexed before, on an indexable one now
};

// The change as tools read it: "now-nofollow".
std::string_view ChangeName(Change change);
// The change as people read it: "now nofollow".
std::string_view ChangeLabel(Change change);
std::optional<Change> ChangeFromName(std::string_view name);
// Lost, NowNofollow and NowNoindex: the link is worth less than it was.
bool IsWorse(Change change);
// Worse, or the page is down: a row the user should look at.
bool NeedsAttention(Change change);

// A row's change, with the cells it was measured from.
struct RowChange {
  Change kind = Change::Unchanged;
  RowCells before;
};

// Every change but Unchanged, for those that look for each.
std::vector<Change> ChangesThatHappen();

// The change from the cells a row held to the cells its check wrote, with the check's outcome. Rows
// are matched by Backlink URL and target: cells of another link, cells never checked (Backlink
// neither "Yes" nor "No") and a row not checked now give Unchanged. A failed download is never
// Lost. The page's indexability counts only where both sides know it.
Change ChangeOfRow(const RowCells& before, const RowCells& after, Outcome outcome);

// Whether a first verdict would call the link lost, so that the page is to be fetched once more
// before the verdict stands: the link was there before, and the page was read without it.
bool LossToConfirm(const std::optional<RowCells>& before, const std::string& backlinkUrl,
                   Outcome first);

// One sentence for the row's hint: "lost: the page linked here at the last check and does not
// now".
std::string ChangeSentence(Change change, const RowCells& before, const RowCells& after);

// "2 lost, 1 page down, 3 found"; "no changes" for none.
std::string ChangeCountsText(const std::map<Change, int>& counts);

}  // namespace corvenna
