// How a list's bytes are read: which exports are known by their header, and what a file that is
// none of them becomes.
#include "core/formats/BacklinkExport.h"

#include <gtest/gtest.h>

namespace corvenna {
namespace {

using Kind = BacklinkList::Kind;

// The bytes of a list and what is expected of reading them. The source is empty unless the header
// was recognised, and links counts the rows read, not the lines in the file.
struct ListCase {
  const char* name;
  std::string bytes;
  Kind kind;
  const char* source;
  std::size_t links;
  ExportedLink first;  // the first link, when there are links
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ListCase. Without it a failing case would be printed as a dump of the struct's raw bytes.
void PrintTo(const ListCase& c, std::ostream* out) {
  *out << c.name;
}

class BacklinkExportCases : public ::testing::TestWithParam<ListCase> {};

TEST_P(BacklinkExportCases, ReadsAsExpected) {
  const ListCase& c = GetParam();
  const BacklinkList list = ReadBacklinkList(c.bytes);
  EXPECT_EQ(list.kind, c.kind);
  EXPECT_EQ(list.source, c.source);
  // ASSERT and not EXPECT: with a wrong count the test has to stop here, because front() on an
  // empty vector is undefined. The early return below guards the rows that expect no links.
  ASSERT_EQ(list.links.size(), c.links);
  if (c.links == 0) return;
  const ExportedLink& link = list.links.front();
  EXPECT_EQ(link.backlinkUrl, c.first.backlinkUrl);
  EXPECT_EQ(link.targetUrl, c.first.targetUrl);
  EXPECT_EQ(link.anchor, c.first.anchor);
  EXPECT_EQ(link.nofollow, c.first.nofollow);
  EXPECT_EQ(link.firstSeen, c.first.firstSeen);
  EXPECT_EQ(link.lastSeen, c.first.lastSeen);
  EXPECT_EQ(link.claimed, c.first.claimed);
}

// A nullopt anchor or nofollow means the export did not say, which is not the same as an empty
// anchor or a plain false. Dates have no such state: a missing one is an empty string. Of the rows
// below, only the one with an unrecognised header sets claimed to false.
ExportedLink Link(std::string url, std::string target, std::optional<std::string> anchor,
                  std::optional<bool> nofollow, std::string first, std::string last,
                  bool claimed = true) {
  return {std::move(url), std::move(target), std::move(anchor),
          nofollow,       std::move(first),  std::move(last),
          claimed};
}

// "a\tb" as UTF-16LE with its byte-order mark.
std::string Utf16Le(std::string_view ascii) {
  // The mark is added here, so callers pass text only. Each character becomes its own byte and a
  // zero, which holds for ASCII alone.
  std::string bytes = "\xFF\xFE";
  for (const char c : ascii) {
    bytes += c;
    bytes += '\0';
  }
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Lists, BacklinkExportCases,
    ::testing::Values(
        ListCase{"GscLatestLinks",
                 "\xEF\xBB\xBFLinking page,Last crawled\r\nhttps://a.test/p,2025-01-02\r\n",
                 Kind::Export, "Google Search Console", 1,
                 Link("https://a.test/p", "", std::nullopt, std::nullopt, "", "2025-01-02")},
        ListCase{"AhrefsUtf16Tsv",
                 Utf16Le("Referring page URL\tTarget URL\tAnchor\tNofollow\tUGC\tSponsored\t"
                         "First seen\tLast seen\nhttps://a.test/\thttps://me.test/\tHi, you\t"
                         "false\ttrue\tfalse\t2024-01-01\t2025-01-01\n"),
                 Kind::Export, "Ahrefs", 1,
                 Link("https://a.test/", "https://me.test/", "Hi, you", true, "2024-01-01",
                      "2025-01-01")},
        // Quoted fields keep their delimiters, doubled quotes and line breaks.
        ListCase{"AhrefsCsvQuoted",
                 "Referring Page URL,Target URL,Anchor,Nofollow\n"
                 "https://a.test/,https://me.test/,\"say \"\"hi\"\",\nthere\",FALSE\n",
                 Kind::Export, "Ahrefs", 1,
                 Link("https://a.test/", "https://me.test/", "say \"hi\",\nthere", false, "", "")},
        ListCase{"SemrushSemicolons",
                 "Source url;Target url;Anchor;Nofollow;Sponsored;Ugc;First seen;Last seen\n"
                 "https://a.test/;https://me.test/;x;false;false;false;2024;2025\n",
                 Kind::Export, "Semrush", 1,
                 Link("https://a.test/", "https://me.test/", "x", false, "2024", "2025")},
        ListCase{"MajesticNoFlagColumnValue",
                 "SourceURL,TargetURL,AnchorText,FlagNoFollow,FirstIndexedDate,LastSeenDate\n"
                 "https://a.test/,https://me.test/,x,,2024,2025\n",
                 Kind::Export, "Majestic", 1,
                 Link("https://a.test/", "https://me.test/", "x", std::nullopt, "2024", "2025")},
        ListCase{"HeaderNamesChangedSlightly",
                 "referring_page_url;TARGET-URL;anchor\nhttps://a.test/;me.test;x\n", Kind::Export,
                 "Ahrefs", 1, Link("https://a.test/", "me.test", "x", std::nullopt, "", "")},
        ListCase{"TranslatedHeader",
                 "\xEF\xBB\xBFP\xC3\xA1gina que enlaza,\xC3\x9Altimo rastreo\n"
                 "https://a.test/,2025\n\nhttps://b.test/,2025\n",
                 Kind::FirstColumn, "", 2,
                 Link("https://a.test/", "", std::nullopt, std::nullopt, "", "", false)},
        ListCase{"NotAList", "name,count\nfoo,1\n", Kind::Refused, "", 0, {}},
        ListCase{"PlainListWithCommas", "https://a.test/x,y\nb.test\n", Kind::Plain, "", 0, {}},
        ListCase{"PlainListTitled", "my links\nsome words\n", Kind::Plain, "", 0, {}},
        ListCase{"Empty", "", Kind::Plain, "", 0, {}},
        ListCase{
            "DamagedUtf16", std::string("\xFF\xFE\x00\xD8\x41\x00", 6), Kind::Plain, "", 0, {}},
        // A surrogate cut off by the end, then a lone byte: a row of its own, which the check
        // will call an invalid address.
        ListCase{"Utf16CutShort",
                 Utf16Le("Linking page\nhttps://a.test/\n") + std::string("\x3D\xD8\x41", 3),
                 Kind::Export, "Google Search Console", 2,
                 Link("https://a.test/", "", std::nullopt, std::nullopt, "", "")}),
    [](const ::testing::TestParamInfo<ListCase>& param) { return std::string(param.param.name); });

// Only the byte-order mark is taken off. The comma and the CRLF line ends come through unchanged,
// so later steps see the text as it was written.
TEST(BacklinkExport, PlainListKeepsItsText) {
  const BacklinkList list = ReadBacklinkList("\xEF\xBB\xBFhttps://a.test/x,y\r\nb.test\r\n");
  EXPECT_EQ(list.plainText, "https://a.test/x,y\r\nb.test\r\n");
}

// This folding is what lets a header such as "referring_page_url" or "TARGET-URL" be known as the
// same column as "Referring page URL" or "Target URL".
TEST(BacklinkExport, HeaderKeyIgnoresCaseBlanksAndPunctuation) {
  EXPECT_EQ(HeaderKey(" Referring page-URL "), "referringpageurl");
  EXPECT_EQ(HeaderKey("First_Seen"), "firstseen");
}

}  // namespace
}  // namespace corvenna
