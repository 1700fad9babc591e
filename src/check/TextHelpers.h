#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvenna {

// Byte-string helpers shared by the page analysis and the run controller. Positions are 1-based;
// 0 means "not found".

// Leftmost occurrence of needle in haystack at or after start (1-based). Case-insensitive mode
// folds both sides through one upper-case table (ASCII letters only on this platform).
std::size_t TextPos(std::string_view needle, std::string_view haystack, bool caseSensitive,
                    std::size_t start = 1);

// Prefixes "http://" unless the text already begins with http:// or https:// in any letter case.
void EnsureScheme(std::string& text);

// Escapes & < > and the double quote; a NUL byte ends the text.
std::string HtmlEncode(std::string_view text);

// Decodes the entities the table's link cells and page anchors use; unknown & sequences stay
// literal.
std::string HtmlDecode(std::string_view text);

// The href value of a link cell: the text between href=" and the next double quote.
std::string ExtractHref(std::string_view cell);

// Removes every leading and trailing byte whose code is 32 or less.
std::string Trim(std::string_view text);
std::string_view TrimView(std::string_view text);

// Lower-cases A-Z only; every other byte stays.
std::string LowerAscii(std::string_view text);

}  // namespace corvenna
