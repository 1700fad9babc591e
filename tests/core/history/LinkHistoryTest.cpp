#include "core/history/LinkHistory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvenna {
namespace {

// A row's cells after a check of the page at `url` for http://my.test/.
RowCells Cells(const std::string& backlink, const std::string& doFollow,
               const std::string& anchor = "Hello",
               const std::string& url = "http://user:secret@pages.test/a") {
  RowCells cells;
  cells.cells = {
      ".",
      url,
      "3",
      "<a href=\"http://my.test/\">" + (backlink == "Yes" ? anchor : "not found") + "</a>",
      backlink,
      doFollow};
  return cells;
}

struct Check {
  Outcome outcome;
  std::string doFollow = "Yes";
  std::string anchor = "Hello";
  bool indexable = true;
};

struct HistoryCase {
  const char* name;
  std::vector<Check> checks;            // at "t1", "t2", ...
  std::vector<std::string> lastEvents;  // the events of the last check
  std::string firstSeen;
  std::string lastSeen;
  std::string lostAt;
};

class ApplyCheckTest : public testing::TestWithParam<HistoryCase> {};

TEST_P(ApplyCheckTest, KeepsDatesAndEvents) {
  const HistoryCase& c = GetParam();
  LinkRecord record = NewLinkRecord(Cells("No", "Yes"));
  std::vector<LinkEvent> events;
  int at = 0;
  for (const Check& check : c.checks) {
    const bool linked = check.outcome == Outcome::Linked;
    RowCells after = Cells(linked ? "Yes" : "No", check.doFollow, check.anchor);
    if (PageWasRead(check.outcome)) after.indexable = check.indexable;
    events = ApplyCheck(record, after, check.outcome, "t" + std::to_string(++at));
  }
  std::vector<std::string> kinds;
  for (const LinkEvent& event : events) kinds.push_back(event.kind);
  EXPECT_EQ(kinds, c.lastEvents);
  EXPECT_EQ(record.firstSeen, c.firstSeen);
  EXPECT_EQ(record.lastSeen, c.lastSeen);
  EXPECT_EQ(record.lostAt, c.lostAt);
}

INSTANTIATE_TEST_SUITE_P(
    Links, ApplyCheckTest,
    testing::Values(
        HistoryCase{"FirstFound", {{Outcome::Linked}}, {"found"}, "t1", "t1", ""},
        HistoryCase{"NeverLinked", {{Outcome::LinkMissing}}, {}, "", "", ""},
        HistoryCase{"DownAtFirstSaysNothing", {{Outcome::Unreachable}}, {}, "", "", ""},
        HistoryCase{"StillLinked", {{Outcome::Linked}, {Outcome::Linked}}, {}, "t1", "t2", ""},
        HistoryCase{
            "Lost", {{Outcome::Linked}, {Outcome::LinkMissing}}, {"lost"}, "t1", "t1", "t2"},
        HistoryCase{"DownOnce",
                    {{Outcome::Linked}, {Outcome::PageGone}, {Outcome::ServerError}},
                    {},
                    "t1",
                    "t1",
                    ""},
        HistoryCase{"BackWithoutTheLink",
                    {{Outcome::Linked}, {Outcome::PageGone}, {Outcome::LinkMissing}},
                    {"page-back", "lost"},
                    "t1",
                    "t1",
                    "t3"},
        HistoryCase{"FoundAgainKeepsFirstSeen",
                    {{Outcome::Linked}, {Outcome::LinkMissing}, {Outcome::Linked}},
                    {"found"},
                    "t1",
                    "t3",
                    ""},
        HistoryCase{"NotCheckedChangesNothing",
                    {{Outcome::Linked}, {Outcome::NotChecked}},
                    {},
                    "t1",
                    "t1",
                    ""},
        HistoryCase{"NofollowAndAnchor",
                    {{Outcome::Linked}, {Outcome::Linked, "No", "Bye"}},
                    {"now-nofollow", "anchor-changed"},
                    "t1",
                    "t2",
                    ""},
        HistoryCase{"FollowedAgain",
                    {{Outcome::Linked, "No"}, {Outcome::Linked, "Yes"}},
                    {"now-follow"},
                    "t1",
                    "t2",
                    ""},
        HistoryCase{"TurnedNoindex",
                    {{Outcome::Linked}, {Outcome::Linked, "Yes", "Hello", false}},
                    {"now-noindex"},
                    "t1",
                    "t2",
                    ""},
        // A page that was down in between keeps what it was: indexable.
        HistoryCase{"IndexableAgainAfterADownPage",
                    {{Outcome::Linked, "Yes", "Hello", false},
                     {Outcome::ServerError},
                     {Outcome::Linked}},
                    {"page-back", "now-indexable"},
                    "t1",
                    "t3",
                    ""},
        // Whether a page without the link is indexed is nothing to the link.
        HistoryCase{"NoindexWithoutTheLink",
                    {{Outcome::LinkMissing}, {Outcome::LinkMissing, "Yes", "Hello", false}},
                    {},
                    "",
                    "",
                    ""}),
    [](const testing::TestParamInfo<HistoryCase>& param) { return param.param.name; });

TEST(LinkHistoryTest, KeepsNoCredentials) {
  const LinkRecord record = NewLinkRecord(Cells("No", "Yes"));
  EXPECT_EQ(record.backlinkUrl, "http://pages.test/a");
}

// The cells compared with are the row's own, with the link as its page last showed it: a page that
// was down since keeps the state it had before.
TEST(LinkHistoryTest, ComparesWithTheLastRealState) {
  LinkRecord record = NewLinkRecord(Cells("No", "Yes"));
  EXPECT_FALSE(CellsFromHistory(record, Cells("No", "Yes")).has_value());
  ApplyCheck(record, Cells("Yes", "No", "Hello &lt;b&gt;"), Outcome::Linked, "t1");
  ApplyCheck(record, Cells("No", "Yes"), Outcome::Unreachable, "t2");
  const RowCells row = Cells("No", "Yes");
  const std::optional<RowCells> before = CellsFromHistory(record, row);
  ASSERT_TRUE(before.has_value());
  EXPECT_EQ(before->BacklinkUrl(), row.BacklinkUrl());
  EXPECT_EQ(before->Target(), row.Target());
  EXPECT_EQ(before->Backlink(), "Yes");
  EXPECT_EQ(before->DoFollow(), "No");
  EXPECT_EQ(before->LinkCell(), "<a href=\"http://my.test/\">Hello &lt;b&gt;</a>");
  EXPECT_EQ(ChangeOfRow(*before, Cells("No", "Yes"), Outcome::LinkMissing), Change::Lost);
}

}  // namespace
}  // namespace corvenna
