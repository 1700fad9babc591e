#pragma once

#include <cstdint>
#include <string>

namespace corvenna {

// Appends the code point as UTF-8. Code point 0, surrogates and values past Unicode's range are
// not characters and become U+FFFD.
void AppendUtf8(std::string& out, std::uint32_t codePoint);

}  // namespace corvenna
