// What the verdict on a large page allocates beyond the page itself: at most twice the page's size,
// whatever its charset and wherever its link. Every allocation of this program is counted, so it
// is a program of its own.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <new>
#include <string>

#include "core/check/PageCheck.h"
#include "core/net/PageFetcher.h"

// The replacements below pair malloc with free, which GCC cannot see through once they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {

std::size_t g_current = 0;
std::size_t g_peak = 0;

}  // namespace

void* operator new(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  g_current += malloc_usable_size(p);
  if (g_current > g_peak) g_peak = g_current;
  return p;
}

void* operator new[](std::size_t size) {
  return operator new(size);
}

void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  g_current -= malloc_usable_size(p);
  std::free(p);
}

void operator delete[](void* p) noexcept {
  operator delete(p);
}

void operator delete(void* p, std::size_t) noexcept {
  operator delete(p);
}

void operator delete[](void* p, std::size_t) noexcept {
  operator delete(p);
}

namespace corvenna {
namespace {

constexpr std::size_t kPageBytes = 32u << 20;

// Ordinary markup to about 32 MiB: posts with links, entities and scripts; `high` puts a byte
// above 127 into every post, for a page in a single-byte charset.
std::string BigPage(const std::string& head, const std::string& start, const std::string& end,
                    const char* high) {
  std::string page;
  page.reserve(kPageBytes + 4096);
  page = head + start;
  for (int post = 0; page.size() + 4096 < kPageBytes; ++post) {
    page += "<div class=\"post\"><h2><a href=\"http://other.example/" + std::to_string(post) +
            "\">Post number " + std::to_string(post) + "</a></h2>\r\n<p>Some text &amp; more "
            "text about widgets, caf";
    page += high;
    page += " and <b>bold</b> words &mdash; with a <a href=\"/local\">local link</a>.</p>\r\n"
            "<script>var x = '<a href=\"http://my.site/\">not a link</a>';</script>\r\n"
            "<!-- post footer --></div>\r\n";
  }
  page += end;
  return page;
}

struct MemoryCase {
  const char* name;
  std::string contentType;
  std::string start;  // right after the head
  std::string end;    // at the page's end
  const char* high;
  const char* anchor;
};

class AnalysisMemory : public ::testing::TestWithParam<MemoryCase> {};

TEST_P(AnalysisMemory, AtMostTwiceThePage) {
  const MemoryCase& c = GetParam();
  FetchedPage page;
  page.status = 200;
  page.contentType = c.contentType;
  page.body = BigPage("<html><head><title>Big</title></head><body>", c.start, c.end, c.high);
  const std::size_t before = g_current;
  g_peak = g_current;
  const PageVerdict verdict = VerdictOnPage(page, "http://my.site/");
  const std::size_t beyond = g_peak - before;
  EXPECT_TRUE(verdict.link.found);
  EXPECT_EQ(verdict.link.anchorText.substr(0, 16), c.anchor);
  EXPECT_LE(beyond, 2 * page.body.size()) << "allocated " << beyond << " bytes beyond a page of "
                                          << page.body.size();
  RecordProperty("allocatedBeyondPage", std::to_string(beyond));
}

INSTANTIATE_TEST_SUITE_P(
    Pages, AnalysisMemory,
    ::testing::Values(
        MemoryCase{"Utf8LinkAtTheEnd", "text/html; charset=utf-8", "",
                   "<a href=\"http://my.site/\">The End</a></body></html>", "\xC3\xA9",
                   "the end"},
        MemoryCase{"Windows1252LinkAtTheEnd", "text/html; charset=windows-1252", "",
                   "<a href=\"http://my.site/\">The End</a></body></html>", "\xE9", "the end"},
        // The whole page after the link is its text.
        MemoryCase{"LinkHoldsThePage", "text/html", "<a href=\"http://my.site/\"><plaintext>", "",
                   "\xC3\xA9", "<div class=\"post"},
        MemoryCase{"InvalidUtf8Repaired", "text/html", "", "<a href=\"http://my.site/\">x</a>",
                   "\xE9", "x"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace corvenna
