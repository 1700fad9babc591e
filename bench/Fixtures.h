#pragma once

// The inputs every benchmark and every anchor script share. They are generated from a fixed seed,
// so a benchmark that generates them in-process sees the same bytes as bench_make_fixtures wrote
// for the Python anchors.

#include <cstddef>
#include <string>
#include <vector>

#include "core/table/ResultsTable.h"

namespace corvenna::bench {

// The site the backlink pages should link to, as Your URL after Populate.
inline constexpr const char* kTargetUrl = "http://my.site.example/";
// The anchor text the page analysis must report for the page below.
inline constexpr const char* kPageAnchor = "best & cheapest widgets";

inline constexpr std::size_t kPageBytes = 2u * 1024u * 1024u;
inline constexpr int kProjectRows = 100000;

// A 2 MiB page of ordinary markup: head, scripts, navigation lists, paragraphs with hundreds of
// links (some to look-alike addresses), and one link to kTargetUrl near the end whose anchor holds
// nested markup and an entity.
std::string MakePage();

// Many ordinary pages one after another, about totalBytes in all: each a whole document of 20 to
// 250 KiB (head with meta tags, stylesheets, inline styles and scripts, JSON-LD, navigation, posts
// with links, images and entities, a footer); the last one holds the link to kTargetUrl.
std::string MakeManyPages(std::size_t totalBytes);

// The data rows of a checked project (six cells each; column 0 the row number).
std::vector<std::vector<std::string>> MakeProjectRows(int count = kProjectRows);
// A table holding the header row and those rows.
ResultsTable MakeProjectTable(int count = kProjectRows);
// The project file of that table as the writer makes it: comma separated, link markup kept, every
// line ending in CR LF.
std::string MakeProjectCsv(int count = kProjectRows);

// The directory named by CORVENNA_BENCH_DATA, or empty.
std::string FixtureDir();
// The file's bytes from the fixture directory when one is set, else the generator's.
std::string ReadFixture(const std::string& name, std::string (*generate)());
// Whole file; throws std::runtime_error when it cannot be read.
std::string ReadFile(const std::string& path);

}  // namespace corvenna::bench
