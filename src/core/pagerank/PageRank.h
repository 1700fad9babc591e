#pragma once

#include <string>
#include <string_view>

#include "core/net/FetchSettings.h"

namespace corvenna {

// Scheme and host of the toolbar query service, fixed when the program is built.
extern const char* const PageRankHost;

// The PageRank text of a page: the answer's text after its last colon, at most two characters,
// else "0". Never throws.
std::string GetPageRank(const std::string& url, const std::string& host = PageRankHost,
                        const FetchSettings& settings = TextFetchSettings());

// GetPageRank's two halves, for an owner that runs the download itself: the address asked, and the
// PageRank text an answer gives.
std::string PageRankQueryAddress(const std::string& url, const std::string& host);
std::string ReadPageRankAnswer(std::string_view answer);

}  // namespace corvenna
