// Case-insensitive TextPos against glibc's strcasestr and the case-sensitive memmem, on one 8 MiB
// page of ordinary markup whose only link to the target sits near the end.
#include <benchmark/benchmark.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "core/text/TextHelpers.h"
#include "core/text/TextSearch.h"

namespace {

constexpr std::size_t kPageBytes = 8u * 1024u * 1024u;
const char* const kNeedle = "href=\"http://my.site/page";

const std::string& Page() {
  static const std::string page = [] {
    // Links to other sites, text and attributes, so the needle's first and last bytes and
    // "href=" itself turn up often, as on a real page.
    const std::string chunk =
        "<div class=\"post\"><p>Hello there, this is a paragraph about hosting &amp; HTML.\r\n"
        "<a href=\"http://other.example/path?id=42\" rel=\"nofollow\">Other Site</a> and "
        "<A HREF=\"https://my.sites.example/pages\">Similar</A></p>\r\n"
        "<img src=\"/img/photo.jpg\" alt=\"A photo\"><span "
        "style=\"color:red\">Hot!</span></div>\r\n";
    std::string text;
    text.reserve(kPageBytes + chunk.size());
    while (text.size() + chunk.size() < kPageBytes - 4096) text += chunk;
    text += "<p><a href=\"http://my.site/page\">My Site</a></p>";
    text.resize(kPageBytes, ' ');
    return text;
  }();
  return page;
}

std::size_t MatchOffset() {
  static const std::size_t offset = Page().find(kNeedle);
  return offset;
}

void Check(bool ok) {
  if (!ok) throw std::logic_error("the search missed the link");
}

void BM_TextPosNoCase(benchmark::State& state) {
  const std::string& page = Page();
  for (auto _ : state) {
    const std::size_t pos = corvenna::TextPos(kNeedle, page, false);
    benchmark::DoNotOptimize(pos);
    Check(pos == MatchOffset() + 1);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * MatchOffset()));
}

void BM_strcasestr(benchmark::State& state) {
  const std::string& page = Page();  // c_str() gives the terminating NUL strcasestr needs
  for (auto _ : state) {
    const char* hit = strcasestr(page.c_str(), kNeedle);
    benchmark::DoNotOptimize(hit);
    Check(hit == page.c_str() + MatchOffset());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * MatchOffset()));
}

void BM_memmem(benchmark::State& state) {
  const std::string& page = Page();
  const std::size_t needleLength = std::strlen(kNeedle);
  for (auto _ : state) {
    const void* hit = memmem(page.data(), page.size(), kNeedle, needleLength);
    benchmark::DoNotOptimize(hit);
    Check(hit == page.data() + MatchOffset());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * MatchOffset()));
}

BENCHMARK(BM_TextPosNoCase);
BENCHMARK(BM_strcasestr);
BENCHMARK(BM_memmem);

}  // namespace

BENCHMARK_MAIN();
