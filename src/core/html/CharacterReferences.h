#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvenna {

// Where a character reference stands: attribute values keep a legacy name that runs on into
// letters, digits or '=' ("&copy=1" in a query string) as written; text decodes it.
enum class ReferenceContext { Text, Attribute };

// Appends text to out with its character references decoded as a browser decodes them: the named
// references of the HTML standard, decimal and hexadecimal ones (0x80-0x9F read as windows-1252,
// zero, surrogates and values past U+10FFFF as U+FFFD). An '&' that starts no reference stays.
// With nbspAsSpace, the names of the no-break space ("&nbsp;") give a plain space.
void AppendDecoded(std::string_view text, ReferenceContext context, std::string& out,
                   bool nbspAsSpace = false);

// The same, returning the result.
std::string DecodeReferences(std::string_view text, ReferenceContext context);

}  // namespace corvenna
