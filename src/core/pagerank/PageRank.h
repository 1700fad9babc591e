#pragma once

#include <string>
#include <string_view>

#include "core/net/FetchSettings.h"

namespace corvenna {

class RankStore;

// Scheme and host of the toolbar query service, fixed when the program is built.
extern const char* const PageRankHost;

// The PageRank text of a page: the toolbar answer's text after its last colon, at most two
// characters. When the toolbar gives no rank (no answer, or one that comes to nothing or to more
// than two characters) the score of the page's domain in `ranks`, when given; else "0". Never
// throws.
std::string GetPageRank(const std::string& url, const std::string& host = PageRankHost,
                        const FetchSettings& settings = TextFetchSettings(),
                        const RankStore* ranks = nullptr);

// GetPageRank's two halves, for an owner that runs the download itself: the address asked, and the
// PageRank text an answer gives (with the imported ranks behind it when they are given).
std::string PageRankQueryAddress(const std::string& url, const std::string& host);
std::string ReadPageRankAnswer(std::string_view answer);
std::string ReadPageRankAnswer(std::string_view answer, const std::string& url,
                               const RankStore* ranks);

}  // namespace corvenna
