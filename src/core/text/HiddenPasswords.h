#pragma once

#include <string>
#include <string_view>

namespace corvenna {

// The password of every address in the text written as "***": "http://user:pw@host/" becomes
// "http://user:***@host/". An address is found by its "://"; its user name stays, so that a
// reader still knows which account it was. Outputs that are read by others (logs, mails, exports,
// reports) show addresses this way; the project file keeps them as the user gave them.
std::string HidePasswords(std::string_view text);

// The same for a cell holding one address, which may lack its scheme ("user:pw@host/x"), as a
// list line may.
std::string HideUrlPassword(std::string_view url);

// Whether the text may hold a password to hide: the test the writers make before copying a cell.
inline bool MayHoldPassword(std::string_view text) {
  return text.find('@') != std::string_view::npos;
}

}  // namespace corvenna
