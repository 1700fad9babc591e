/*
 * Builds the benchmark inputs from seeded pseudo-random draws, or loads them from disk. MakePage,
 * MakeManyPages and MakeProjectRows each start a Random with a constant seed and pass it by
 * reference through the helpers, which return pieces of markup to be joined. Each draw moves that
 * one state on, so adding or dropping a draw can change everything generated after it. The table
 * and the CSV text both come from MakeProjectRows, so for one count they hold the same cells.
 */
#include "Fixtures.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace corvenna::bench {
namespace {

// A small fixed generator: the standard distributions may differ between library versions, and
// the fixtures must not.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint32_t Next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    // The low bits of a linear congruential generator repeat with short periods, so the top 31 are
    // used; results run from 0 to 2^31 - 1.
    return static_cast<std::uint32_t>(state_ >> 33);
  }
  // Yields 0 to n - 1; n must not be zero, as it is the divisor.
  std::size_t Below(std::size_t n) { return Next() % n; }
  template <typename T, std::size_t N>
  const T& Pick(const std::array<T, N>& items) {
    return items[Below(N)];
  }

 private:
  std::uint64_t state_;
};

// Capitals and UTF-8 words bring mixed case and multi-byte characters into text, addresses and
// anchors. No word holds a comma, a quote or an ampersand, so those appear only where a generator
// adds them.
constexpr std::array<std::string_view, 48> kWords = {
    "widget", "garden", "review",  "cheap",  "best",   "guide",   "travel", "hosting",
    "coffee", "market", "design",  "studio", "online", "free",    "tools",  "news",
    "blog",   "forum",  "photo",   "music",  "health", "sports",  "recipe", "kitchen",
    "home",   "auto",   "repair",  "local",  "city",   "village", "river",  "mountain",
    "Zebra",  "apple",  "Orange",  "banana", "école",  "Ärzte",   "naïve",  "smörgås",
    "delta",  "Echo",   "foxtrot", "golf",   "hotel",  "india",   "juliet", "kilo"};

constexpr std::array<std::string_view, 6> kTlds = {".com",  ".net",   ".org",
                                                   ".info", ".co.uk", ".de"};

std::string Word(Random& random) {
  return std::string(random.Pick(kWords));
}

std::string Words(Random& random, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += ' ';
    text += Word(random);
  }
  return text;
}

std::string OtherUrl(Random& random) {
  std::string url = random.Below(5) == 0 ? "https://" : "http://";
  if (random.Below(3) == 0) url += "www.";
  url += Word(random) + "-" + Word(random) + std::string(random.Pick(kTlds)) + "/";
  const std::size_t depth = random.Below(3);
  for (std::size_t i = 0; i < depth; ++i) url += Word(random) + "/";
  url += Word(random) + "-" + std::to_string(random.Below(100000)) + ".html";
  return url;
}

std::string HtmlEscape(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '&') {
      out += "&amp;";
    } else {
      out += c;
    }
  }
  return out;
}

std::string Paragraph(Random& random) {
  std::string p = "<p class=\"entry\">";
  const std::size_t pieces = 4 + random.Below(6);
  for (std::size_t i = 0; i < pieces; ++i) {
    p += Words(random, 5 + random.Below(12));
    switch (random.Below(8)) {
      case 0:
        p += " <a href=\"" + OtherUrl(random) + "\">" + Words(random, 2) + "</a> ";
        break;
      case 1:
        p += " <strong>" + Words(random, 2) + "</strong> &amp; <em>" + Word(random) + "</em> ";
        break;
      case 2:
        // Look-alikes: the target's host inside a query, or as a longer host name.
        p += random.Below(2) == 0
                 ? " <a href=\"http://" + Word(random) +
                       ".example/go?u=http://my.site.example/\">" + Word(random) + "</a> "
                 : " <a href='http://my.site.example.org/" + Word(random) + "' rel=\"nofollow\">" +
                       Word(random) + "</a> ";
        break;
      default:
        p += ". ";
    }
  }
  p += "</p>\r\n";
  return p;
}

std::string NavList(Random& random) {
  std::string nav = "<nav class=\"menu\"><ul>\r\n";
  const std::size_t items = 8 + random.Below(12);
  for (std::size_t i = 0; i < items; ++i) {
    nav += "  <li class=\"menu-item\"><a href=\"/" + Word(random) + "/" + Word(random) +
           "/\" title=\"" + Words(random, 2) + "\">" + Words(random, 1 + random.Below(2)) +
           "</a></li>\r\n";
  }
  nav += "</ul></nav>\r\n";
  return nav;
}

// The body holds a bare less-than sign, a double ampersand and an img tag inside a string literal;
// HTML parsing takes them as plain text until the closing script tag.
std::string Script(Random& random) {
  return "<script type=\"text/javascript\">\r\n  var cfg = {id: " +
         std::to_string(random.Below(1000000)) + ", tag: '" + Word(random) +
         "'};\r\n  if (cfg.id < 500 && document.links.length > 3) { window.track('" +
         OtherUrl(random) +
         "'); }\r\n  document.write('<img src=\"/px.gif?r=' + Math.random() + "
         "'\" alt=\"\">');\r\n</script>\r\n";
}

std::string Entry(Random& random) {
  std::string entry = "<div class=\"post\" id=\"post-" + std::to_string(random.Below(99999)) +
                      "\">\r\n<h2><a href=\"" + OtherUrl(random) + "\">" + Words(random, 4) +
                      "</a></h2>\r\n";
  const std::size_t paragraphs = 2 + random.Below(4);
  for (std::size_t i = 0; i < paragraphs; ++i) entry += Paragraph(random);
  if (random.Below(3) == 0) {
    entry += "<img src=\"/img/" + Word(random) + ".jpg\" width=\"300\" height=\"200\" alt=\"" +
             Words(random, 3) + "\">\r\n";
  }
  entry += "<!-- post footer: " + Words(random, 3) + " -->\r\n</div>\r\n";
  return entry;
}

// An empty field becomes two quotes rather than nothing. Text with a comma or a quote is wrapped
// in quotes and its own quotes are doubled, so a "b" becomes "a ""b""". Line breaks do not trigger
// quoting; the rows built here contain none.
void AppendField(std::string& line, std::string_view text) {
  if (text.empty()) {
    line += "\"\"";
    return;
  }
  if (text.find_first_of(",\"") == std::string_view::npos) {
    line += text;
    return;
  }
  line += '"';
  for (const char c : text) {
    if (c == '"') line += '"';
    line += c;
  }
  line += '"';
}

}  // namespace

std::string MakePage() {
  Random random(20240611);
  std::string page =
      "<!DOCTYPE html>\r\n<html lang=\"en\">\r\n<head>\r\n<meta charset=\"utf-8\">\r\n"
      "<title>Widgets and more</title>\r\n<link rel=\"stylesheet\" href=\"/css/site.css\">\r\n"
      "<style>body{font:14px sans-serif}.post a:hover{color:#c00}</style>\r\n";
  page += Script(random);
  page += "</head>\r\n<body>\r\n<div id=\"header\">" + NavList(random) + "</div>\r\n";
  page += "<div id=\"content\">\r\n";
  const std::string ending =
      "<div class=\"links\"><h3>Friends</h3><ul>\r\n"
      "<li><a href=\"http://friend.example/\">A friend</a></li>\r\n"
      "<li><a class=\"ext\" href=\"http://my.site.example/\" title=\"My site\"><span "
      "class=\"b\"><b>Best</b> &amp; <i>Cheapest</i></span> Widgets</a></li>\r\n"
      "<li><a href=\"http://other.example/\">Another friend</a></li>\r\n</ul></div>\r\n";
  // Built before the posts, because the loop below needs the tail's size to know how much space is
  // left.
  std::string tail = "</div>\r\n<div id=\"footer\">";
  tail += NavList(random) + Script(random) + "<p>&copy; 2024 Widgets</p></div>\r\n";
  tail += "</body>\r\n</html>\r\n";
  std::size_t index = 0;
  // The 8192 bytes are there to absorb the last round, which is added without being measured
  // first.
  while (page.size() + ending.size() + tail.size() + 8192 < kPageBytes) {
    page += (++index % 9 == 0) ? NavList(random) : (index % 13 == 0 ? Script(random) : "");
    page += Entry(random);
  }
  page += ending;
  // Comment padding brings the page to exactly 2 MiB with the link within its last few KiB.
  const std::size_t room = kPageBytes - page.size() - tail.size();
  std::string padding = "<!--";
  while (padding.size() + 3 < room) padding += padding.size() % 80 == 0 ? '\n' : '.';
  padding += "-->";
  page += padding;
  page += tail;
  return page;
}

std::string MakeManyPages(std::size_t totalBytes) {
  Random random(20261216);
  std::string pages;
  // A page begun just below totalBytes can run about 250,000 bytes past it; the spare capacity is
  // there so that the whole text need not be copied to grow.
  pages.reserve(totalBytes + 300000);
  while (pages.size() < totalBytes) {
    const std::size_t size = 20000 + random.Below(230000);
    const std::size_t start = pages.size();
    const bool last = start + size >= totalBytes;
    pages += "<!DOCTYPE html>\r\n<html lang=\"en\">\r\n<head>\r\n<meta charset=\"utf-8\">\r\n"
             "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\r\n"
             "<title>" + Words(random, 5) + " &ndash; Widgets</title>\r\n"
             "<link rel=\"canonical\" href=\"" + OtherUrl(random) + "\">\r\n"
             "<link rel=\"dns-prefetch\" href=\"//fonts.example.net/\">\r\n"
             "<link rel=\"stylesheet\" href=\"/css/site.css?v=" +
             std::to_string(random.Below(999)) + "\">\r\n"
             "<style>body{font:14px sans-serif}.post a:hover{color:#c00}a[href^=\"http\"]::after"
             "{content:\"\\2197\"}</style>\r\n"
             "<script type=\"application/ld+json\">{\"@context\":\"https://schema.org\","
             "\"@type\":\"Article\",\"headline\":\"" + Words(random, 6) + "\"}</script>\r\n";
    pages += Script(random);
    pages += "</head>\r\n<body class=\"page\">\r\n<!--[if lt IE 9]><p class=\"old\">Upgrade</p>"
             "<![endif]-->\r\n<div id=\"header\">" + NavList(random) + "</div>\r\n"
             "<div id=\"content\">\r\n";
    // Measured from start, so only this page counts. The 4000 bytes are left for the closing
    // navigation, script and footer, which makes size a goal and not an exact length.
    while (pages.size() - start + 4000 < size) {
      pages += Entry(random);
      if (random.Below(6) == 0) pages += Script(random);
      if (random.Below(8) == 0)
        pages += "<p>Caf&eacute; &amp; cr&egrave;me &mdash; &ldquo;" + Words(random, 3) +
                 "&rdquo;&hellip; &copy; 2026&nbsp;Widgets</p>\r\n";
    }
    if (last)
      pages += "<div class=\"links\"><a href=\"http://my.site.example/\"><b>Best</b> &amp; "
               "<i>Cheapest</i> Widgets</a></div>\r\n";
    pages += "</div>\r\n<div id=\"footer\">" + NavList(random) + Script(random) +
             "<p>&copy; 2026 Widgets</p></div>\r\n</body>\r\n</html>\r\n";
  }
  return pages;
}

// Rows are drawn in order from a fixed seed, so a smaller count gives the first rows of a larger
// one. count must not be negative, since reserve takes it as an unsigned size.
std::vector<std::vector<std::string>> MakeProjectRows(int count) {
  Random random(77);
  // Repeats act as weights: 3 of the 16 entries are "0", and one is the empty rank of a row not
  // checked yet.
  constexpr std::array<std::string_view, 16> kRanks = {"0", "0", "0", "1", "1", "2", "2",  "3",
                                                       "3", "4", "4", "5", "6", "7", "10", ""};
  std::vector<std::vector<std::string>> rows;
  rows.reserve(static_cast<std::size_t>(count));
  for (int r = 1; r <= count; ++r) {
    std::vector<std::string> row(6);
    row[0] = std::to_string(r);
    row[1] = OtherUrl(random);
    const std::string_view rank = random.Pick(kRanks);
    row[2] = rank;
    std::string anchor;
    bool found = true;
    if (rank.empty()) {
      anchor = "-";  // populated, not checked yet
    } else {
      // Three of the six cases give one to three plain words. The others cover a missing link, an
      // anchor with a comma and one with an escaped ampersand.
      switch (random.Below(6)) {
        case 0:
          anchor = "not found";
          found = false;
          break;
        case 1:
          anchor = Word(random) + ", " + Words(random, 2);
          break;
        case 2:
          anchor = HtmlEscape(Word(random) + " & " + Word(random));
          break;
        default:
          anchor = Words(random, 1 + random.Below(3));
      }
    }
    row[3] = "<a href=\"" + std::string(kTargetUrl) + "\">" + anchor + "</a>";
    // A row without a rank leaves its last two cells empty. A missing link gets "No" and "Yes"; a
    // found one gets "Yes", then "No" one time in four.
    if (!rank.empty()) {
      row[4] = found ? "Yes" : "No";
      row[5] = (found && random.Below(4) == 0) ? "No" : "Yes";
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

ResultsTable MakeProjectTable(int count) {
  ResultsTable table;
  auto rows = MakeProjectRows(count);
  // One row more than the data: rows[0] goes to table row 1, and the loop leaves row 0 to the
  // header.
  table.SetRowCount(count + 1);
  for (int r = 1; r <= count; ++r) {
    for (int c = 0; c < 6; ++c)
      table.SetCell(c, r,
                    std::move(rows[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c)]));
  }
  return table;
}

std::string MakeProjectCsv(int count) {
  std::string csv = "No.,Backlink URL,PageRank,Anchor Text,Backlink,Do Follow\r\n";
  for (const auto& row : MakeProjectRows(count)) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (c > 0) line += ',';
      // The link cell has quotes in its markup, so it is always quoted; an unchecked row also
      // writes its empty rank and last two cells as pairs of quotes.
      AppendField(line, row[c]);
    }
    csv += line;
    csv += "\r\n";
  }
  return csv;
}

std::string FixtureDir() {
  const char* dir = std::getenv("CORVENNA_BENCH_DATA");
  return dir ? std::string(dir) : std::string();
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return std::move(bytes).str();
}

// generate runs only when no directory is set. With one set, a missing file throws from ReadFile
// and there is no falling back to generated data.
std::string ReadFixture(const std::string& name, std::string (*generate)()) {
  const std::string dir = FixtureDir();
  return dir.empty() ? generate() : ReadFile(dir + "/" + name);
}

}  // namespace corvenna::bench
