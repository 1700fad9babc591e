// What changed for a row between the cells it held and the cells its check wrote.
#include "core/check/RowChange.h"
#include "core/check/RunSetup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvenna {
namespace {

// The page of the rows built below unless a case names another; LossToConfirm is asked about it
// too.
constexpr const char* kPage = "http://blog.test/post";

// A row as a project holds it: anchor text, or "not found", in link markup of the target.
RowCells Row(const std::string& anchor, const std::string& backlink, const std::string& doFollow,
             const std::string& target = "http://my.test/", const std::string& page = kPage) {
  RowCells row;
  // The position is the column: page in 1, link markup in 3, backlink in 4 and do-follow in 5, the
  // same columns that the CellsOfRow test fills. A shift here would make the cases compare the
  // wrong cells.
  row.cells = {".", page, "3", "<a href=\"" + target + "\">" + anchor + "</a>", backlink, doFollow};
  return row;
}

// The three states that most cases pair up. kNofollow differs from kLinked in the last cell only,
// so nothing but the follow change can be reported between them.
const RowCells kLinked = Row("My Site", "Yes", "Yes");
const RowCells kNofollow = Row("My Site", "Yes", "No");
// Keeps "Yes" for do-follow although there is no link, so a link that appears or goes is told by
// the backlink cell and not by a change of this one.
const RowCells kMissing = Row("not found", "No", "Yes");

// Takes the row by value, so the shared constants stay as they are. A row that never passes
// through here has no value for indexable, which means unknown and not false.
RowCells Indexable(RowCells row, std::optional<bool> indexable) {
  row.indexable = indexable;
  return row;
}

// The outcome stands beside the two rows because the cells alone do not settle the change: the
// step from kLinked to kMissing is Lost with LinkMissing but PageDown with PageGone.
struct ChangeCase {
  const char* name;
  RowCells before;
  RowCells after;
  Outcome outcome;
  Change expected;
};

class ChangeOfRowTest : public testing::TestWithParam<ChangeCase> {};

// Names are compared instead of enum values so that a failure prints words. This loses nothing as
// long as no two changes share a name, which the round trip in NamesAndWeights checks.
TEST_P(ChangeOfRowTest, GivesTheChange) {
  const ChangeCase& c = GetParam();
  EXPECT_EQ(ChangeName(ChangeOfRow(c.before, c.after, c.outcome)), ChangeName(c.expected));
}

// When several things changed, one is reported, in this order: a lost link, the follow change,
// indexability, the anchor text. So a link that turned nofollow on a page that turned noindex
// gives NowNofollow, and a noindex page that also dropped the link gives Lost. Rows whose page or
// target differ are not the same link and give Unchanged, even where one has a link and the other
// has none.
INSTANTIATE_TEST_SUITE_P(
    Pairs, ChangeOfRowTest,
    testing::Values(
        ChangeCase{"kept", kLinked, kLinked, Outcome::Linked, Change::Unchanged},
        ChangeCase{"removed", kLinked, kMissing, Outcome::LinkMissing, Change::Lost},
        ChangeCase{"turned_nofollow", kLinked, kNofollow, Outcome::Linked, Change::NowNofollow},
        ChangeCase{"turned_follow", kNofollow, kLinked, Outcome::Linked, Change::NowFollow},
        ChangeCase{"anchor_changed", kLinked, Row("Our Site", "Yes", "Yes"), Outcome::Linked,
                   Change::AnchorChanged},
        // The follow change says more about the link's worth than its words.
        ChangeCase{"anchor_and_nofollow", kLinked, Row("Our Site", "Yes", "No"), Outcome::Linked,
                   Change::NowNofollow},
        ChangeCase{"newly_linked", kMissing, kLinked, Outcome::Linked, Change::Found},
        ChangeCase{"still_missing", kMissing, kMissing, Outcome::LinkMissing, Change::Unchanged},
        // A page that cannot be read now is down, never lost, whatever it fails with.
        ChangeCase{"page_404_now", kLinked, kMissing, Outcome::PageGone, Change::PageDown},
        ChangeCase{"timing_out_now", kLinked, kMissing, Outcome::Unreachable, Change::PageDown},
        ChangeCase{"blocked_now", kLinked, kMissing, Outcome::Blocked, Change::PageDown},
        ChangeCase{"down_and_not_linked_before", kMissing, kMissing, Outcome::ServerError,
                   Change::Unchanged},
        ChangeCase{"not_checked_now", kLinked, kLinked, Outcome::NotChecked, Change::Unchanged},
        // A row saved before its first check holds no verdict to compare with.
        ChangeCase{"never_checked_before", Row("-", "", ""), kLinked, Outcome::Linked,
                   Change::Unchanged},
        // Rows are matched by page and target; the scheme the check adds is no difference.
        ChangeCase{"target_without_scheme_before", Row("My Site", "Yes", "Yes", "my.test/"),
                   kMissing, Outcome::LinkMissing, Change::Lost},
        ChangeCase{"other_target", Row("My Site", "Yes", "Yes", "http://other.test/"), kMissing,
                   Outcome::LinkMissing, Change::Unchanged},
        ChangeCase{"other_page", Row("My Site", "Yes", "Yes", "http://my.test/", "http://x.test/"),
                   kMissing, Outcome::LinkMissing, Change::Unchanged},
        // Indexability counts where both sides know it, after the follow change, before the words.
        ChangeCase{"turned_noindex", Indexable(kLinked, true), Indexable(kLinked, false),
                   Outcome::Linked, Change::NowNoindex},
        ChangeCase{"turned_indexable", Indexable(kLinked, false), Indexable(kLinked, true),
                   Outcome::Linked, Change::NowIndexable},
        ChangeCase{"noindex_and_anchor", Indexable(kLinked, true),
                   Indexable(Row("Our Site", "Yes", "Yes"), false), Outcome::Linked,
                   Change::NowNoindex},
        ChangeCase{"noindex_and_nofollow", Indexable(kLinked, true), Indexable(kNofollow, false),
                   Outcome::Linked, Change::NowNofollow},
        ChangeCase{"indexability_unknown_before", kLinked, Indexable(kLinked, false),
                   Outcome::Linked, Change::Unchanged},
        ChangeCase{"noindex_and_removed", Indexable(kLinked, true), Indexable(kMissing, false),
                   Outcome::LinkMissing, Change::Lost}),
    [](const testing::TestParamInfo<ChangeCase>& param) { return std::string(param.param.name); });

// Which changes make the batch command's status 3 (worse), and which get the window's red mark.
TEST(RowChange, NamesAndWeights) {
  struct Weight {
    Change change;
    bool worse;
    bool attention;
  };
  // The list is written by hand, so a new Change needs a row of its own here to be covered.
  // PageDown is the one entry where the two flags differ: it asks for attention but does not count
  // as worse.
  for (const Weight& w :
       {Weight{Change::Unchanged, false, false}, Weight{Change::Lost, true, true},
        Weight{Change::NowNofollow, true, true}, Weight{Change::NowFollow, false, false},
        Weight{Change::AnchorChanged, false, false}, Weight{Change::PageDown, false, true},
        Weight{Change::Found, false, false}, Weight{Change::NowNoindex, true, true},
        Weight{Change::NowIndexable, false, false}}) {
    // The round trip fails if a name cannot be read back or if two changes share one.
    EXPECT_EQ(ChangeFromName(ChangeName(w.change)), w.change);
    EXPECT_EQ(IsWorse(w.change), w.worse) << ChangeName(w.change);
    EXPECT_EQ(NeedsAttention(w.change), w.attention) << ChangeName(w.change);
  }
  // An unknown name gives an empty result, not some default change.
  EXPECT_FALSE(ChangeFromName("gone"));
}

// Each false case alters one argument of the true one: the outcome, the row held before, its
// absence, or the page. A nullopt stands for a row with nothing held before, which has no link to
// lose.
TEST(RowChange, OnlyAReadPageWithoutALinkThatWasThereIsConfirmed) {
  EXPECT_TRUE(LossToConfirm(kLinked, kPage, Outcome::LinkMissing));
  EXPECT_FALSE(LossToConfirm(kLinked, kPage, Outcome::PageGone));
  EXPECT_FALSE(LossToConfirm(kLinked, kPage, Outcome::Linked));
  EXPECT_FALSE(LossToConfirm(kMissing, kPage, Outcome::LinkMissing));
  EXPECT_FALSE(LossToConfirm(std::nullopt, kPage, Outcome::LinkMissing));
  EXPECT_FALSE(LossToConfirm(kLinked, "http://x.test/", Outcome::LinkMissing));
}

// No counts at all give a sentence of their own instead of an empty text. The anchor sentence
// takes its words from the link markup of both rows, the old one first.
TEST(RowChange, CountsAndSentences) {
  EXPECT_EQ(ChangeCountsText({}), "no changes");
  EXPECT_EQ(ChangeCountsText({{Change::Lost, 2}, {Change::PageDown, 1}, {Change::Found, 3}}),
            "2 lost, 1 page down, 3 found");
  EXPECT_EQ(ChangeSentence(Change::AnchorChanged, kLinked, Row("Our Site", "Yes", "Yes")),
            "anchor changed: \"My Site\" before, \"Our Site\" now");
}

TEST(RowChange, CellsOfARowAreTheProjectsFields) {
  ResultsTable table;
  // SetCell takes the column first and the row second, so the calls here fill row 1 across. Column
  // 2 is left unset, which the fields read below do not need.
  table.SetCell(0, 1, "1");
  table.SetCell(1, 1, kPage);
  table.SetCell(3, 1, "<a href=\"http://my.test/\">My Site</a>");
  table.SetCell(4, 1, "Yes");
  table.SetCell(5, 1, "No");
  const RowCells cells = CellsOfRow(table, 1);
  EXPECT_EQ(cells.LinkCell(), "<a href=\"http://my.test/\">My Site</a>");
  EXPECT_EQ(cells.AnchorText(), "My Site");
  EXPECT_EQ(cells.Target(), "http://my.test/");
  EXPECT_EQ(cells.DoFollow(), "No");
  // Row 7 was never filled; asking for it gives cells equal to a default RowCells and no error.
  EXPECT_EQ(CellsOfRow(table, 7), RowCells{});
}

}  // namespace
}  // namespace corvenna
