#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvenna {

// Cuts text into lines the way the file formats read them: a line ends at CR LF, a lone CR or a
// lone LF; the text ends at its first NUL byte. A break at the very end adds no empty line.
std::vector<std::string_view> SplitLines(std::string_view text);

// The lines of text joined again, each followed by CR LF.
std::string JoinLinesCrLf(std::string_view text);

}  // namespace corvenna
