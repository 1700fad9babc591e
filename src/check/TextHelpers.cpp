#include "check/TextHelpers.h"

namespace corvenna {
// Placeholder bodies; replaced by the real helpers.
std::size_t TextPos(std::string_view, std::string_view, bool, std::size_t) { return 0; }
void EnsureScheme(std::string&) {}
std::string HtmlEncode(std::string_view text) { return std::string(text); }
std::string HtmlDecode(std::string_view text) { return std::string(text); }
std::string ExtractHref(std::string_view) { return {}; }
std::string_view TrimView(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32) text.remove_suffix(1);
  return text;
}
std::string Trim(std::string_view text) { return std::string(TrimView(text)); }
std::string LowerAscii(std::string_view text) { return std::string(text); }
}  // namespace corvenna
