#include "core/formats/CsvWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/formats/CellText.h"
#include "core/formats/RtfText.h"
#include "support/TableFixture.h"

namespace corvenna {
namespace {

using testing::MakeTable;

const char kHeaderLine[] = "No.,Backlink URL,PageRank,Anchor Text,Backlink,Do Follow\r\n";

ResultsTable CheckedTwoRows() {
  return MakeTable({
      {".", "http://blog-a.test/links", "4", "<a href=\"http://my.test\">cheap, fast</a>", "Yes",
       "Yes"},
      {".", "http://blog-b.test/post", "0", "<a href=\"http://my.test\">not found</a>", "No",
       "Yes"},
  });
}

TEST(SaveTableCsv, ProjectKeepsLinkMarkup) {
  EXPECT_EQ(SaveTableCsv(CheckedTwoRows(), true),
            std::string(kHeaderLine) +
                "1,http://blog-a.test/links,4,\"<a href=\"\"http://my.test\"\">cheap, "
                "fast</a>\",Yes,Yes\r\n"
                "2,http://blog-b.test/post,0,\"<a href=\"\"http://my.test\"\">not "
                "found</a>\",No,Yes\r\n");
}

TEST(SaveTableCsv, ExportKeepsOnlyTheLinkText) {
  EXPECT_EQ(SaveTableCsv(CheckedTwoRows(), false),
            std::string(kHeaderLine) +
                "1,http://blog-a.test/links,4,\"cheap, fast\",Yes,Yes\r\n"
                "2,http://blog-b.test/post,0,not found,No,Yes\r\n");
}

// An export is passed on: an address's password shows as "***", in the address column (with or
// without its scheme) and in any other; the project keeps the list as the user gave it.
TEST(SaveTableCsv, ExportHidesPasswords) {
  const auto table = MakeTable({{".", "http://al:pw@a.test/x"}, {".", "al:pw@a.test/y"}});
  EXPECT_EQ(SaveTableCsv(table, false),
            std::string(kHeaderLine) + "1,http://al:***@a.test/x,\"\",\"\",\"\",\"\"\r\n" +
                "2,al:***@a.test/y,\"\",\"\",\"\",\"\"\r\n");
  auto wide = table;
  wide.SetColCount(7);
  wide.SetCell(6, 1, "via http://b:pw@c/");
  EXPECT_NE(SaveTableCsv(wide, false).find(",via http://b:***@c/\r\n"), std::string::npos);
  EXPECT_NE(SaveTableCsv(wide, true).find("1,http://al:pw@a.test/x,"), std::string::npos);
}

TEST(SaveTableCsv, PopulatedRowNotCheckedYet) {
  const auto table = MakeTable({{"1", "blog-c.test/", "", "<a href=\"http://my.test\">-</a>"}});
  EXPECT_EQ(SaveTableCsv(table, true),
            std::string(kHeaderLine) +
                "1,blog-c.test/,\"\",\"<a href=\"\"http://my.test\"\">-</a>\",\"\",\"\"\r\n");
  EXPECT_EQ(SaveTableCsv(table, false),
            std::string(kHeaderLine) + "1,blog-c.test/,\"\",-,\"\",\"\"\r\n");
}

TEST(SaveTableCsv, ClearedTable) {
  ResultsTable table;
  table.ResetToPlaceholder();
  EXPECT_EQ(SaveTableCsv(table, true),
            std::string(kHeaderLine) + "\"\",\"\",\"\",\"\",\"\",\"\"\r\n");
}

// A blank number stays blank; every other is the row's position after the sort.
TEST(SaveTableCsv, RowsInShownOrderNumberedByPosition) {
  auto table = MakeTable({{".", "a", "1"}, {".", "b", "9"}, {" ", "c", "5"}});
  table.SortTable(2, SortDirection::Descending);
  EXPECT_EQ(SaveTableCsv(table, true), std::string(kHeaderLine) +
                                           "1,b,9,\"\",\"\",\"\"\r\n"
                                           " ,c,5,\"\",\"\",\"\"\r\n"
                                           "3,a,1,\"\",\"\",\"\"\r\n");
}

TEST(SaveTableCsv, WiderTableWritesEveryColumn) {
  auto table = MakeTable({{"x", "u"}});
  table.SetColCount(8);
  table.SetCell(7, 0, "Extra");
  table.SetCell(7, 1, "e");
  EXPECT_EQ(SaveTableCsv(table, true),
            "No.,Backlink URL,PageRank,Anchor Text,Backlink,Do Follow,\"\",Extra\r\n"
            "1,u,\"\",\"\",\"\",\"\",\"\",e\r\n");
}

struct EncodeCase {
  const char* name;
  std::string text;
  std::string field;
};

class EncodeFieldCases : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeFieldCases, Encodes) {
  EXPECT_EQ(EncodeField(GetParam().text), GetParam().field);
}

INSTANTIATE_TEST_SUITE_P(
    EncodeField, EncodeFieldCases,
    ::testing::Values(
        EncodeCase{"Plain", "abc", "abc"}, EncodeCase{"Empty", "", "\"\""},
        EncodeCase{"Comma", "a,b", "\"a,b\""},
        EncodeCase{"QuoteDoubledAndEnclosed", "say \"hi\"", "\"say \"\"hi\"\"\""},
        EncodeCase{"QuoteAndComma", "a\"b,c", "\"a\"\"b,c\""},
        EncodeCase{"GreaterThanStays", "a > b", "a > b"},
        EncodeCase{"LeadingSpacesStay", "  a", "  a"},
        // CR LF becomes 0x0B where the field is enclosed for a comma or a line break ...
        EncodeCase{"CrLfInCommaField", "a,\r\nb",
                   "\"a,\x0B"
                   "b\""},
        EncodeCase{"CrLfNoComma", "a\r\nb",
                   "\"a\x0B"
                   "b\""},
        // ... and a bare LF in a field enclosed for its quote.
        EncodeCase{"CrLfInQuoteField", "a\"\r\nb", "\"a\"\"\nb\""},
        EncodeCase{"CrBeforeCrLfInQuoteFieldKept", "a\"\r\r\nb", "\"a\"\"\r\r\nb\""},
        // Any other line break is enclosed, so the row is not split on reading.
        EncodeCase{"LoneLf", "a\nb", "\"a\nb\""}, EncodeCase{"LoneCr", "a\rb", "\"a\rb\""},
        EncodeCase{"TrailingCrLf", "a\r\n", "\"a\r\n\""},
        EncodeCase{"LoneLfInQuoteField", "\"\n", "\"\"\"\n\""}),
    [](const ::testing::TestParamInfo<EncodeCase>& param) { return param.param.name; });

// SaveTableCsv writes the usual fields its own way; every field must still be EncodeField's.
TEST(SaveTableCsv, WritesEachFieldAsEncodeFieldDoes) {
  const std::vector<std::string> cells = {"",
                                          "plain",
                                          "a,b",
                                          "say \"hi\"",
                                          "a\"b,c",
                                          "\"",
                                          ",",
                                          "a\r\nb",
                                          "a,\r\nb",
                                          "a\"\r\r\nb",
                                          "\n",
                                          "0123456789abcdef\"0123456789abcdef,0123456789abcdef",
                                          "<a href=\"http://t.test/\">cheap, fast</a>",
                                          "{\\rtf1 a,\\par b}",
                                          "  ",
                                          " ,"};
  for (const std::string& cell : cells) {
    const auto table = MakeTable({{".", cell, cell}});
    for (const bool keep : {true, false}) {
      const std::string line = "1," + EncodeField(CellSaveText(table, 1, 1, keep)) + ',' +
                               EncodeField(CellSaveText(table, 2, 1, keep)) + ",\"\",\"\",\"\"\r\n";
      EXPECT_EQ(SaveTableCsv(table, keep), kHeaderLine + line) << ::testing::PrintToString(cell);
    }
  }
}

// Anchor texts from strangers' pages that a spreadsheet would run: the export keeps them text
// with a leading quote; the project keeps them as they are.
TEST(SaveTableCsv, ExportKeepsFormulasText) {
  struct Case {
    std::string anchor;
    std::string exported;  // the export's field
  };
  const std::vector<Case> cases = {
      {"=HYPERLINK(\"http://x.test\",\"y\")", "\"'=HYPERLINK(\"\"http://x.test\"\",\"\"y\"\")\""},
      {"+cmd|' /C calc'!A0", "'+cmd|' /C calc'!A0"},
      {"@SUM(1+1)", "'@SUM(1+1)"},
      {"-2+3", "'-2+3"},
      {"\tx", "'\tx"},
      {"\r\nx", "\"'\x0Bx\""},
      {"-", "-"},
      {"a=b", "a=b"},
      {"not found", "not found"},
  };
  for (const Case& c : cases) {
    const std::string markup = "<a href=\"http://my.test\">" + c.anchor + "</a>";
    const auto table = MakeTable({{".", "http://b.test/", "1", markup, "Yes", "Yes"}});
    EXPECT_EQ(SaveTableCsv(table, false),
              std::string(kHeaderLine) + "1,http://b.test/,1," + c.exported + ",Yes,Yes\r\n")
        << ::testing::PrintToString(c.anchor);
    EXPECT_EQ(SaveTableCsv(table, true), std::string(kHeaderLine) + "1,http://b.test/,1," +
                                             EncodeField(markup) + ",Yes,Yes\r\n")
        << ::testing::PrintToString(c.anchor);
  }
}

struct StripCase {
  const char* name;
  std::string text;
  std::string stripped;
};

class StripTagsCases : public ::testing::TestWithParam<StripCase> {};

TEST_P(StripTagsCases, Strips) {
  EXPECT_EQ(StripTags(GetParam().text), GetParam().stripped);
}

INSTANTIATE_TEST_SUITE_P(
    StripTags, StripTagsCases,
    ::testing::Values(StripCase{"LinkText", "<a href=\"http://t\">cheap</a>", "cheap"},
                      StripCase{"GreaterThanOutsideTags", "<a href=\"x\">a > b</a>", "a > b"},
                      StripCase{"EncodedEntitiesStay", "<a href=\"x\">&lt;b&gt;</a>", "&lt;b&gt;"},
                      StripCase{"BreaksBecomeCrLf", "a<br>b<Hr>c<BR>", "a\r\nb\r\nc\r\n"},
                      StripCase{"UnclosedTagIsText", "a<b c", "a<b c"},
                      StripCase{"NoTags", "plain", "plain"}),
    [](const ::testing::TestParamInfo<StripCase>& param) { return param.param.name; });

struct SaveTextCase {
  const char* name;
  std::string cell;
  bool keepMarkup;
  std::string saved;
};

class CellSaveTextCases : public ::testing::TestWithParam<SaveTextCase> {};

TEST_P(CellSaveTextCases, Saves) {
  const auto table = MakeTable({{".", "", "", GetParam().cell}});
  EXPECT_EQ(CellSaveText(table, 3, 1, GetParam().keepMarkup), GetParam().saved);
}

INSTANTIATE_TEST_SUITE_P(
    CellSaveText, CellSaveTextCases,
    ::testing::Values(
        SaveTextCase{"ProjectKeepsMarkup", "<a href=\"x\">t</a>", true, "<a href=\"x\">t</a>"},
        SaveTextCase{"ExportStrips", "<a href=\"x\">t</a>", false, "t"},
        SaveTextCase{"BoldTagPassesTest", "<b>t", false, "t"},
        SaveTextCase{"OtherTagsFailTheTest", "<a href=\"x\">t<x>", false, "<a href=\"x\">t<x>"},
        SaveTextCase{"FormulaNotStripped", "=<b>1</b>", false, "=<b>1</b>"},
        SaveTextCase{"PipeNotStripped", "|\\<b>1</b>", false, "|\\<b>1</b>"},
        SaveTextCase{"RichTextBecomesPlain",
                     "{\\rtf1\\ansi{\\fonttbl{\\f0 Tahoma;}}\\f0\\fs16 caf\\'e9 <b>x</b>\\par }",
                     true, "caf\xE9 <b>x</b>"},
        SaveTextCase{"RichTextThenStripped", "{\\rtf1 a <b>x</b>}", false, "a x"}),
    [](const ::testing::TestParamInfo<SaveTextCase>& param) { return param.param.name; });

TEST(CellSaveText, ColumnZeroIsThePosition) {
  const auto table = MakeTable({{"."}, {"  "}, {"7"}});
  EXPECT_EQ(CellSaveText(table, 0, 1, true), "1");
  EXPECT_EQ(CellSaveText(table, 0, 2, true), "  ");
  EXPECT_EQ(CellSaveText(table, 0, 3, true), "3");
  EXPECT_EQ(CellSaveText(table, 0, 0, true), "No.");
}

TEST(RtfToPlainText, DropsGroupsAndControlWords) {
  EXPECT_EQ(RtfToPlainText("{\\rtf1{\\*\\generator Riched20;}{\\colortbl ;\\red0\\green0\\blue0;}"
                           "one\\par two\\tab three \\{x\\}\\\\ \\u8364?\\line}"),
            "one\r\ntwo\tthree {x}\\ ?");
  EXPECT_EQ(RtfToPlainText("{\\rtf1 unterminated \\"), "unterminated ");
}

}  // namespace
}  // namespace corvenna
