#include "core/text/HiddenPasswords.h"

#include "core/text/TextHelpers.h"

namespace corvenna {
namespace {

constexpr std::string_view kHidden = "***";

// Where the authority that starts at `start` ends: at the path, query or fragment, or at a byte
// that ends an address in running text.
std::size_t AuthorityEnd(std::string_view text, std::size_t start) {
  std::size_t end = start;
  while (end < text.size()) {
    const char c = text[end];
    if (c == '/' || c == '?' || c == '#' || c == '"' || c == '\'' || c == '<' || c == '>' ||
        static_cast<unsigned char>(c) <= 0x20)
      break;
    ++end;
  }
  return end;
}

// Appends text[pos, start) and the authority at start with its password hidden; returns where the
// copy goes on.
std::size_t AppendHidden(std::string& out, std::string_view text, std::size_t pos,
                         std::size_t start) {
  const std::size_t end = AuthorityEnd(text, start);
  const std::string_view authority = text.substr(start, end - start);
  const std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return pos;
  const std::size_t colon = authority.find(':');
  if (colon == std::string_view::npos || colon > at || colon + 1 == at) return pos;
  out.append(text.substr(pos, start + colon + 1 - pos));
  out += kHidden;
  return start + at;
}

std::string HideFrom(std::string_view text, std::size_t pos, std::string out) {
  for (std::size_t scheme = text.find("://", pos); scheme != std::string_view::npos;
       scheme = text.find("://", scheme + 3))
    pos = AppendHidden(out, text, pos, scheme + 3);
  out.append(text.substr(pos));
  return out;
}

}  // namespace

std::string HidePasswords(std::string_view text) {
  if (!MayHoldPassword(text)) return std::string(text);
  return HideFrom(text, 0, {});
}

std::string HideUrlPassword(std::string_view url) {
  if (!MayHoldPassword(url)) return std::string(url);
  // Without a scheme before the path begins, the address starts with its authority; a mail
  // address is no such thing.
  const std::size_t scheme = url.find("://");
  if ((scheme != std::string_view::npos && url.find_first_of("/?#") >= scheme) ||
      StartsWithNoCase(url, "mailto:"))
    return HideFrom(url, 0, {});
  std::string out;
  const std::size_t pos = AppendHidden(out, url, 0, 0);
  return HideFrom(url, pos, std::move(out));
}

}  // namespace corvenna
