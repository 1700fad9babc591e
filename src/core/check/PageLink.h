#pragma once

#include <cstddef>
#include <string>

namespace corvenna {

// One link to Your URL on a backlink page, as the page writes it.
struct PageLink {
  std::string href;        // references decoded, at most kDetailBound bytes
  std::string anchorText;  // read as the row's anchor text is, at most kAnchorTextBound bytes
  std::string rel;         // decoded, at most kDetailBound bytes
};

// A page may link to the target thousands of times; a row keeps the first hundred of them and
// counts the rest.
inline constexpr std::size_t kKeptLinks = 100;

}  // namespace corvenna
