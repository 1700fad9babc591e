/*
 * Compares a row's cells from before a check with those after it and settles on a single change.
 * ChangeOfRow makes the decision as an ordered series of tests in which the first that applies
 * wins, and its result is then worded for tools, for people and for totals. LossToConfirm works on
 * a first verdict instead, to ask for a second download before a loss is believed. One table of
 * words serves the lookups in both directions.
 */
#include "core/check/RowChange.h"

#include <algorithm>
#include <array>

#include "core/formats/CellText.h"
#include "core/text/TextHelpers.h"

namespace corvenna {
namespace {

struct ChangeWords {
  Change change;
  std::string_view name;
  std::string_view label;
};

// Entries must stand in the order of the Change enum, because WordsOf uses the enum's value as the
// index. A new change needs its entry at the same position and the array size raised, or labels
// shift to the wrong change.
constexpr std::array<ChangeWords, 9> kWords = {{
    {Change::Unchanged, "unchanged", "unchanged"},
    {Change::Lost, "lost", "lost"},
    {Change::NowNofollow, "now-nofollow", "now nofollow"},
    {Change::NowFollow, "now-follow", "now follow"},
    {Change::AnchorChanged, "anchor-changed", "anchor changed"},
    {Change::PageDown, "page-down", "page down"},
    {Change::Found, "found", "found"},
    {Change::NowNoindex, "now-noindex", "now noindex"},
    {Change::NowIndexable, "now-indexable", "now indexable"},
}};

const ChangeWords& WordsOf(Change change) {
  return kWords[static_cast<std::size_t>(change)];
}

// Only a row that was checked holds a verdict to compare with: a row made from a list and saved
// before its check has an empty Backlink cell.
bool WasChecked(const RowCells& cells) {
  return cells.Backlink() == "Yes" || cells.Backlink() == "No";
}

bool WasLinked(const RowCells& cells) {
  return cells.Backlink() == "Yes";
}

}  // namespace

std::string RowCells::Target() const {
  std::string target = ExtractHref(LinkCell());
  EnsureScheme(target);
  return target;
}

std::string RowCells::AnchorText() const {
  // A cell without markup is already plain text and is returned as it stands.
  return PassesMarkupTest(LinkCell()) ? StripTags(LinkCell()) : LinkCell();
}

std::string_view ChangeName(Change change) {
  return WordsOf(change).name;
}

std::string_view ChangeLabel(Change change) {
  return WordsOf(change).label;
}

std::optional<Change> ChangeFromName(std::string_view name) {
  for (const ChangeWords& words : kWords)
    if (words.name == name) return words.change;
  return std::nullopt;
}

bool IsWorse(Change change) {
  return change == Change::Lost || change == Change::NowNofollow || change == Change::NowNoindex;
}

std::vector<Change> ChangesThatHappen() {
  std::vector<Change> changes;
  for (const ChangeWords& words : kWords)
    if (words.change != Change::Unchanged) changes.push_back(words.change);
  return changes;
}

bool NeedsAttention(Change change) {
  return IsWorse(change) || change == Change::PageDown;
}

Change ChangeOfRow(const RowCells& before, const RowCells& after, Outcome outcome) {
  if (before.BacklinkUrl() != after.BacklinkUrl() || before.Target() != after.Target())
    return Change::Unchanged;
  if (!WasChecked(before) || outcome == Outcome::NotChecked) return Change::Unchanged;
  const bool linked = WasLinked(before);
  // A page that could not be read says nothing about the link: it is down, not lost.
  if (!PageWasRead(outcome)) return linked ? Change::PageDown : Change::Unchanged;
  if (outcome == Outcome::LinkMissing) return linked ? Change::Lost : Change::Unchanged;
  // Past this test the link was there before and is there now, so what follows compares only its
  // qualities.
  if (!linked) return Change::Found;
  // One change a row: the one that matters most to the link's worth.
  if (before.DoFollow() == "Yes" && after.DoFollow() == "No") return Change::NowNofollow;
  if (before.DoFollow() == "No" && after.DoFollow() == "Yes") return Change::NowFollow;
  // Both optionals must hold a value before they are read. Cells from a project file hold none, so
  // such a row goes on to the anchor test. A link that turned nofollow on a page that also turned
  // noindex has already returned NowNofollow above.
  if (before.indexable && after.indexable && *before.indexable != *after.indexable)
    return *after.indexable ? Change::NowIndexable : Change::NowNoindex;
  if (before.anchorKnown && before.AnchorText() != after.AnchorText()) return Change::AnchorChanged;
  return Change::Unchanged;
}

bool LossToConfirm(const std::optional<RowCells>& before, const std::string& backlinkUrl,
                   Outcome first) {
  // The test of before for a value must come ahead of the reads through it. A row without earlier
  // cells has no loss to confirm.
  return first == Outcome::LinkMissing && before && before->BacklinkUrl() == backlinkUrl &&
         WasLinked(*before);
}

std::string ChangeSentence(Change change, const RowCells& before, const RowCells& after) {
  const std::string label(ChangeLabel(change));
  // Without a default case, a compiler can warn when a new Change has no sentence. The return
  // after the switch serves values outside the enum's list.
  switch (change) {
    case Change::Unchanged:
      return {};
    case Change::Lost:
      return label + ": the page linked here at the last check and does not now";
    case Change::NowNofollow:
      return label + ": the link was followed at the last check";
    case Change::NowFollow:
      return label + ": the link was nofollow at the last check";
    case Change::AnchorChanged:
      return label + ": \"" + before.AnchorText() + "\" before, \"" + after.AnchorText() + "\" now";
    case Change::PageDown:
      return label + ": the page linked here at the last check and could not be checked now";
    case Change::Found:
      return label + ": the page did not link here at the last check";
    case Change::NowNoindex:
      return label + ": search engines could index the page at the last check";
    case Change::NowIndexable:
      return label + ": search engines could not index the page at the last check";
  }
  return label;
}

std::string ChangeCountsText(const std::map<Change, int>& counts) {
  std::string text;
  // The map iterates in enum order, so 3 Found, 2 Lost and 1 PageDown read "2 lost, 1 page down, 3
  // found" whatever order they were counted in. A map holding only Unchanged or zero counts leaves
  // the text empty and gives "no changes".
  for (const auto& [change, count] : counts) {
    if (count == 0 || change == Change::Unchanged) continue;
    if (!text.empty()) text += ", ";
    text += std::to_string(count) + " " + std::string(ChangeLabel(change));
  }
  return text.empty() ? "no changes" : text;
}

}  // namespace corvenna
