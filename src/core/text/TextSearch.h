#pragma once

#include <cstddef>
#include <string_view>

namespace corvenna {

// Leftmost occurrence of needle in haystack at or after start (1-based); 0 when there is none.
// Case-insensitive mode folds both sides through one upper-case table (ASCII letters only on this
// platform, whose code page is UTF-8).
std::size_t TextPos(std::string_view needle, std::string_view haystack, bool caseSensitive,
                    std::size_t start = 1);

}  // namespace corvenna
