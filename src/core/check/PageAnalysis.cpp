#include "core/check/PageAnalysis.h"

#include <array>
#include <cstring>
#include <utility>

#include "core/text/HtmlEntities.h"
#include "core/text/TextHelpers.h"
#include "core/text/TextSearch.h"

namespace corvenna {

namespace {

inline bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

inline bool IsAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

inline bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && TextPos(b, a, false) == 1;
}

// Reads the attributes of a tag from text[i] up to its closing '>', calling onAttr(name, value)
// for each. Quoted values may hold '>'. Returns the index of the '>' or npos when the page ends
// first. Every step moves forward, so hostile markup costs one pass.
template <typename OnAttr>
std::size_t ScanAttributes(std::string_view text, std::size_t i, OnAttr&& onAttr) {
  const std::size_t n = text.size();
  while (true) {
    while (i < n && (IsBlank(text[i]) || text[i] == '/')) ++i;
    if (i >= n) return std::string_view::npos;
    if (text[i] == '>') return i;
    const std::size_t nameStart = i++;  // a stray '=' becomes part of the name
    while (i < n && !IsBlank(text[i]) && text[i] != '=' && text[i] != '>' && text[i] != '/') ++i;
    const std::string_view name = text.substr(nameStart, i - nameStart);
    std::size_t j = i;
    while (j < n && IsBlank(text[j])) ++j;
    std::string_view value;
    if (j < n && text[j] == '=') {
      i = j + 1;
      while (i < n && IsBlank(text[i])) ++i;
      if (i < n && (text[i] == '"' || text[i] == '\'')) {
        const std::size_t close = text.find(text[i], i + 1);
        if (close == std::string_view::npos) {
          onAttr(name, text.substr(i + 1));
          return std::string_view::npos;
        }
        value = text.substr(i + 1, close - i - 1);
        i = close + 1;
      } else {
        const std::size_t valueStart = i;
        while (i < n && !IsBlank(text[i]) && text[i] != '>') ++i;
        value = text.substr(valueStart, i - valueStart);
      }
    }
    onAttr(name, value);
  }
}

// text[lt] is '<'; skips the tag name and reads the attributes.
template <typename OnAttr>
std::size_t ScanTag(std::string_view text, std::size_t lt, OnAttr&& onAttr) {
  std::size_t i = lt + 1;
  if (i < text.size() && text[i] == '/') ++i;
  while (i < text.size() && !IsBlank(text[i]) && text[i] != '>' && text[i] != '/') ++i;
  return ScanAttributes(text, i, onAttr);
}

bool TagNameIs(std::string_view text, std::size_t nameStart, std::string_view name) {
  const std::size_t end = nameStart + name.size();
  if (end > text.size() || !EqualsNoCase(text.substr(nameStart, name.size()), name)) return false;
  return end == text.size() || IsBlank(text[end]) || text[end] == '>' || text[end] == '/';
}

bool RelMeansNotFollowed(std::string_view rel) {
  std::size_t i = 0;
  while (i < rel.size()) {
    while (i < rel.size() && IsBlank(rel[i])) ++i;
    const std::size_t start = i;
    while (i < rel.size() && !IsBlank(rel[i])) ++i;
    const std::string_view token = rel.substr(start, i - start);
    if (EqualsNoCase(token, "nofollow") || EqualsNoCase(token, "ugc") ||
        EqualsNoCase(token, "sponsored")) {
      return true;
    }
  }
  return false;
}

std::string CleanAnchor(std::string_view raw) {
  return Trim(LowerAscii(HtmlDecode(raw)));
}

// Position (0-based) of the earliest href=<quote><scheme><rest> for the three schemes that reach
// the same site, or npos.
std::size_t FindLink(std::string_view page, char quote, std::string_view rest) {
  static constexpr std::array<std::string_view, 3> kSchemes = {"http://", "https://", "//"};
  std::size_t best = std::string_view::npos;
  for (const std::string_view scheme : kSchemes) {
    std::string needle = "href=";
    needle += quote;
    needle += scheme;
    needle += rest;
    // A later scheme only matters when it starts before the best match so far.
    const std::string_view scope =
        best == std::string_view::npos ? page : page.substr(0, best + needle.size() - 1);
    const std::size_t pos = TextPos(needle, scope, false);
    if (pos != 0 && (best == std::string_view::npos || pos - 1 < best)) best = pos - 1;
  }
  return best;
}

std::size_t FindLinkExact(std::string_view page, char quote, std::string_view encodedTarget) {
  std::string needle = "href=";
  needle += quote;
  needle += encodedTarget;
  const std::size_t pos = TextPos(needle, page, false);
  return pos == 0 ? std::string_view::npos : pos - 1;
}

}  // namespace

LinkFinding AnalyzePage(std::string_view page, std::string_view targetUrl) {
  LinkFinding finding;
  const std::string encoded = HtmlEncode(targetUrl);
  std::string_view rest;
  bool schemed = true;
  if (TextPos("http://", encoded, false) == 1) {
    rest = std::string_view(encoded).substr(7);
  } else if (TextPos("https://", encoded, false) == 1) {
    rest = std::string_view(encoded).substr(8);
  } else {
    schemed = false;
  }
  std::size_t pos = std::string_view::npos;
  for (const char quote : {'"', '\''}) {
    pos = schemed ? FindLink(page, quote, rest) : FindLinkExact(page, quote, encoded);
    if (pos != std::string_view::npos) break;
  }
  if (pos == std::string_view::npos) return finding;
  finding.found = true;

  // The start tag holding the link: from the last '<' before href= to its closing '>'. When that
  // tag closed before href= (href= outside any tag), the attributes are read from href= on.
  bool relSeen = false;
  auto onAttr = [&](std::string_view name, std::string_view value) {
    if (!relSeen && EqualsNoCase(name, "rel")) {
      relSeen = true;
      finding.nofollow = RelMeansNotFollowed(value);
    }
  };
  constexpr std::size_t npos = std::string_view::npos;
  std::size_t gt = npos;
  const std::size_t lt = page.rfind('<', pos);
  const bool inTag = lt != npos && ((gt = ScanTag(page, lt, onAttr)) == npos || gt > pos);
  if (!inTag) {
    relSeen = false;
    finding.nofollow = false;
    gt = ScanAttributes(page, pos, onAttr);
  }
  if (gt == npos) return finding;  // the tag never closes: there is no content

  // The text up to the link's </a>, or the next <a where it is never closed, without inner tags.
  std::string raw;
  std::string alt;
  bool altSeen = false;
  auto onImgAttr = [&](std::string_view name, std::string_view value) {
    if (!altSeen && EqualsNoCase(name, "alt")) {
      altSeen = true;
      alt = value;
    }
  };
  auto ignore = [](std::string_view, std::string_view) {};
  const std::size_t n = page.size();
  std::size_t i = gt + 1;
  while (i < n) {
    const void* hit = std::memchr(page.data() + i, '<', n - i);
    const std::size_t open =
        hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - page.data()) : n;
    raw.append(page.substr(i, open - i));
    if (open >= n) break;
    std::size_t nameStart = open + 1;
    const bool closing = nameStart < n && page[nameStart] == '/';
    if (closing) ++nameStart;
    if (TagNameIs(page, nameStart, "a")) break;
    const char c = nameStart < n ? page[nameStart] : '\0';
    // A '<' that cannot start a tag ("a < b") is text.
    if (!IsAsciiLetter(c) && (closing || (c != '!' && c != '?'))) {
      raw += '<';
      i = open + 1;
      continue;
    }
    const std::size_t end = (!closing && TagNameIs(page, nameStart, "img"))
                                ? ScanTag(page, open, onImgAttr)
                                : ScanTag(page, open, ignore);
    if (end == npos) break;
    i = end + 1;
  }
  finding.anchorText = CleanAnchor(raw);
  if (finding.anchorText.empty() && altSeen) finding.anchorText = CleanAnchor(alt);
  return finding;
}

}  // namespace corvenna
