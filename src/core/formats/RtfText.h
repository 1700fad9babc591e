#pragma once

#include <string>
#include <string_view>

namespace corvenna {

// The visible text of an RTF document: control words, control symbols and destination groups
// (font and colour tables, \* groups) are dropped; \par and \line become CR LF, \tab a tab, \'hh
// its byte. Trailing line breaks are dropped.
std::string RtfToPlainText(std::string_view rtf);

}  // namespace corvenna
