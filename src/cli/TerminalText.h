#pragma once

#include <string>
#include <string_view>

namespace corvenna {

// Text from lists and pages as a terminal may be shown it: every control byte that would drive
// the terminal (C0 but tab and the line breaks, DEL, and the C1 controls in UTF-8) written as
// \xNN, so that an anchor cannot set the window's title or colours. Files and pipes get the bytes
// as they are.
std::string EscapedForTerminal(std::string_view text);

}  // namespace corvenna
