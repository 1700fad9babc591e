#pragma once

#include <string>
#include <string_view>

namespace corvenna {

// Prefixes "http://" unless the text already begins with http:// or https:// in any letter case.
void EnsureScheme(std::string& text);

// The href value of a link cell: the text between href=" and the next double quote.
std::string ExtractHref(std::string_view cell);

// The address without the user name and password before an '@' in its host part: what progress,
// messages and the PageRank query show of an address that logs in to its page.
std::string WithoutUserInfo(std::string_view url);

// Removes every leading and trailing byte whose code is 32 or less.
std::string Trim(std::string_view text);
std::string_view TrimView(std::string_view text);

// Lower-cases A-Z only; every other byte stays.
std::string LowerAscii(std::string_view text);

// Whether text begins with prefix, A-Z matching a-z.
bool StartsWithNoCase(std::string_view text, std::string_view prefix);

}  // namespace corvenna
