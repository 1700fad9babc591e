// The run journal's lines, written and read back as --resume reads them: in pieces of any size,
// with the lines a kill, a disk error or an edit leaves behind.
#include "core/check/JournalRecords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvenna {
namespace {

constexpr const char* kRun = "00112233aabbccdd-4";

RowResult Row(int row, std::string anchor) {
  RowResult result;
  result.row = row;
  result.checked = true;
  result.pageRank = std::to_string(row);
  // Every byte of a cell comes back, those that are not UTF-8 included.
  result.linkCell = "<a href=\"http://my.test/\">" + anchor + std::string("\xff\0</a>", 6);
  result.backlink = "Yes";
  result.doFollow = "No";
  result.outcome.kind = Outcome::Linked;
  result.outcome.httpStatus = 200;
  result.outcome.finalUrl = "http://page.test/" + std::to_string(row);
  result.outcome.attempts = 2;
  return result;
}

std::vector<RowResult> Read(const std::string& journal, std::size_t piece, int rows = 4) {
  JournalReader reader(kRun, rows);
  for (std::size_t at = 0; at < journal.size(); at += piece)
    reader.Feed(std::string_view(journal).substr(at, piece));
  return reader.IsThisRun() ? reader.FinishedRows() : std::vector<RowResult>{};
}

void ExpectSame(const RowResult& read, const RowResult& written) {
  EXPECT_EQ(read.row, written.row);
  EXPECT_EQ(read.pageRank, written.pageRank);
  EXPECT_EQ(read.linkCell, written.linkCell);
  EXPECT_EQ(read.backlink, written.backlink);
  EXPECT_EQ(read.doFollow, written.doFollow);
  EXPECT_EQ(read.outcome.kind, written.outcome.kind);
  EXPECT_EQ(read.outcome.finalUrl, written.outcome.finalUrl);
  EXPECT_EQ(read.outcome.attempts, written.outcome.attempts);
}

TEST(JournalRecords, RowsComeBackWhateverThePiecesTheFileIsReadIn) {
  const std::string journal =
      JournalHeadLine(kRun) + JournalRowLine(Row(3, "three")) + JournalRowLine(Row(1, "one"));
  for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{1} << 16}) {
    const std::vector<RowResult> rows = Read(journal, piece);
    ASSERT_EQ(rows.size(), 2u) << piece;
    ExpectSame(rows[0], Row(1, "one"));
    ExpectSame(rows[1], Row(3, "three"));
  }
}

// A resumed run reports a page's indexability as the run that checked it did.
TEST(JournalRecords, IndexabilityComesBack) {
  RowResult canonical = Row(1, "one");
  canonical.outcome.indexable = false;
  canonical.outcome.indexReason = "canonical-elsewhere";
  canonical.outcome.canonicalUrl = "http://page.test/main";
  RowResult disallowed = Row(2, "two");
  disallowed.outcome.indexable = false;
  disallowed.outcome.indexReason = "robots-txt-disallow";
  disallowed.outcome.robotsRule = "Disallow: /private/";
  const std::vector<RowResult> rows =
      Read(JournalHeadLine(kRun) + JournalRowLine(canonical) + JournalRowLine(disallowed) +
               JournalRowLine(Row(3, "three")),
           std::size_t{1} << 16);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_FALSE(rows[0].outcome.indexable);
  EXPECT_EQ(rows[0].outcome.indexReason, "canonical-elsewhere");
  EXPECT_EQ(rows[0].outcome.canonicalUrl, "http://page.test/main");
  EXPECT_FALSE(rows[1].outcome.indexable);
  EXPECT_EQ(rows[1].outcome.indexReason, "robots-txt-disallow");
  EXPECT_EQ(rows[1].outcome.robotsRule, "Disallow: /private/");
  EXPECT_TRUE(rows[2].outcome.indexable);
  EXPECT_EQ(rows[2].outcome.indexReason, "");
}

// A resumed run reports every link of a page as the run that read it did; a line written before
// the links were kept reads as a page without them.
TEST(JournalRecords, LinksComeBack) {
  RowResult linked = Row(1, "one");
  linked.outcome.links = {{"http://my.test/", "one", "nofollow"},
                          {"//my.test/b", std::string("t\xff\0o", 4), ""}};
  linked.outcome.linkCount = 240;
  const std::vector<RowResult> rows =
      Read(JournalHeadLine(kRun) + JournalRowLine(linked) + JournalRowLine(Row(2, "two")), 5);
  ASSERT_EQ(rows.size(), 2u);
  ASSERT_EQ(rows[0].outcome.links.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(rows[0].outcome.links[i].href, linked.outcome.links[i].href);
    EXPECT_EQ(rows[0].outcome.links[i].anchorText, linked.outcome.links[i].anchorText);
    EXPECT_EQ(rows[0].outcome.links[i].rel, linked.outcome.links[i].rel);
  }
  EXPECT_EQ(rows[0].outcome.linkCount, 240u);
  EXPECT_TRUE(rows[1].outcome.links.empty());
  EXPECT_EQ(rows[1].outcome.linkCount, 0u);
}

// A resumed run reports the browser's look as the run that checked the row did; a line without
// it, as journals written before --render are, reads as a row no browser looked at.
TEST(JournalRecords, TheBrowsersLookComesBack) {
  RowResult rendered = Row(1, "one");
  rendered.outcome.rendered = true;
  RowResult failed = Row(2, "two");
  failed.outcome.kind = Outcome::LinkMissing;
  failed.outcome.renderFailed = "the page did not finish loading within 5 s";
  const std::vector<RowResult> rows =
      Read(JournalHeadLine(kRun) + JournalRowLine(rendered) + JournalRowLine(failed) +
               JournalRowLine(Row(3, "three")),
           std::size_t{1} << 16);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_TRUE(rows[0].outcome.rendered);
  EXPECT_EQ(rows[0].outcome.renderFailed, "");
  EXPECT_FALSE(rows[1].outcome.rendered);
  EXPECT_EQ(rows[1].outcome.renderFailed, "the page did not finish loading within 5 s");
  EXPECT_FALSE(rows[2].outcome.rendered);
  EXPECT_EQ(rows[2].outcome.renderFailed, "");
}

// Each damaged line is dropped alone: the good lines around it still count, and a row written
// twice counts as its last line says.
TEST(JournalRecords, DamagedLinesAreDroppedAlone) {
  const std::vector<std::string> damaged = {
      std::string(200000, '8') + "1" + "00",  // odd length
      [] {
        std::string deep;
        for (int i = 0; i < 100000; ++i) deep += "81";
        return deep + "00";
      }(),                                                 // nested past any record
      std::string(JournalReader::kMaxLineBytes + 2, 'a'),  // longer than a row can be
      "a163726f7702",                                      // {"row": 2} and nothing else
      "a163726f771a7fffffff",                              // row 2147483647
      [] {                                                 // a link's three texts cut short
        RowResult cut = Row(1, "cut");
        cut.outcome.links = {{"http://my.test/", "cut", ""}};
        cut.outcome.linkCount = 1;
        std::string line = JournalRowLine(cut);
        line.pop_back();
        // The array of three texts (0x83, then the 15-byte href) made one of two.
        const std::size_t at = line.find("836f");
        EXPECT_NE(at, std::string::npos);
        return line.replace(at, 2, "82");
      }(),
      "zz",
      ""};
  std::string journal = JournalHeadLine(kRun) + JournalRowLine(Row(1, "old"));
  for (const std::string& line : damaged) journal += line + "\n" + JournalRowLine(Row(1, "new"));
  // A last line a kill cut short.
  const std::string cut = JournalRowLine(Row(2, "cut"));
  journal += cut.substr(0, cut.size() / 2);
  const std::vector<RowResult> rows = Read(journal, 4096);
  ASSERT_EQ(rows.size(), 1u);
  ExpectSame(rows[0], Row(1, "new"));
}

TEST(JournalRecords, AnotherRunsJournalGivesNoRows) {
  const std::string row = JournalRowLine(Row(1, "one"));
  JournalReader other(kRun, 4);
  other.Feed(JournalHeadLine("ffffffffffffffff-4") + row);
  EXPECT_TRUE(other.IsJournal());
  EXPECT_FALSE(other.IsThisRun());
  EXPECT_TRUE(other.FinishedRows().empty());

  JournalReader none(kRun, 4);
  none.Feed("No.,Backlink URL\r\n" + row);
  EXPECT_FALSE(none.IsJournal());
  EXPECT_TRUE(none.FinishedRows().empty());
}

}  // namespace
}  // namespace corvenna
