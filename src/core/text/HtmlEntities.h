#pragma once

#include <string>
#include <string_view>

namespace corvenna {

// Escapes & < > and the double quote; a NUL byte ends the text.
std::string HtmlEncode(std::string_view text);

// Decodes the entities the table's link cells and page anchors use; unknown & sequences stay
// literal.
std::string HtmlDecode(std::string_view text);

}  // namespace corvenna
