#pragma once

#include <string>
#include <string_view>

namespace corvenna {

// The text of a rich-text cell: control words and destination groups (font and colour tables,
// stylesheets, pictures, "{\*" groups) are dropped; \par and \line become CR LF; \'hh becomes its
// byte; \\, \{ and \} their character.
std::string RtfToPlainText(std::string_view rtf);

}  // namespace corvenna
