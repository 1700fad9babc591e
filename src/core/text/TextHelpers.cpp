/*
 * String helpers for addresses, link markup, trimming and letter case. EnsureScheme and
 * ExtractHref work with the 1-based positions of TextPos, where 0 means no match, while
 * WithoutUserInfo uses zero-based string_view offsets with npos. Trim copies what TrimView
 * returns, which is only a view into the caller's bytes.
 */
#include "core/text/TextHelpers.h"

#include "core/text/TextSearch.h"

namespace corvenna {

void EnsureScheme(std::string& text) {
  if (TextPos("http://", text, false) != 1 && TextPos("https://", text, false) != 1) {
    text.insert(0, "http://");
  }
}

std::string ExtractHref(std::string_view cell) {
  const std::size_t a = TextPos("href=\"", cell, true);
  // Without href=" the position counts as 0, so the rest starts at the sixth byte.
  const std::size_t from = a + 5;
  // In <a href="x"> the match is at position 4, so from is 9, the zero-based offset of x.
  if (from >= cell.size()) return {};
  const std::string_view rest = cell.substr(from);
  const std::size_t b = TextPos("\"", rest, true);
  // b is 1-based, so b - 1 is the length before the closing quote; an unclosed value gives an
  // empty string.
  return b == 0 ? std::string() : std::string(rest.substr(0, b - 1));
}

std::string WithoutUserInfo(std::string_view url) {
  std::size_t start = url.find("://");
  // A "://" after the path has begun belongs to the path or the query, not to a scheme.
  start = start == std::string_view::npos || url.find_first_of("/?#") < start ? 0 : start + 3;
  const std::size_t end = url.find_first_of("/?#", start);
  const std::string_view authority =
      url.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
  const std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, start)) + std::string(url.substr(start + at + 1));
}

std::string_view TrimView(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32) text.remove_suffix(1);
  return text;
}

std::string Trim(std::string_view text) {
  return std::string(TrimView(text));
}

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  return out;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c; };
  for (std::size_t k = 0; k < prefix.size(); ++k)
    if (lower(text[k]) != lower(prefix[k])) return false;
  return true;
}

}  // namespace corvenna
