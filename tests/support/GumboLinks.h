// The first link to a target as gumbo's tree gives it: an independent reading of a page to hold
// the page analysis against. Test-only: gumbo is never part of the program.
#pragma once

#include <gumbo.h>

#include "core/check/KeptTexts.h"
#include "core/check/PageAnalysis.h"
#include "core/html/PageCharset.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvenna::test {

struct TreeLink {
  bool found = false;
  std::string anchor;  // text content (else the first img alt), lower-cased, trimmed
  std::string rel;
};

namespace detail {

inline char LowerByte(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c;
}

inline bool StartsNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t k = 0; k < prefix.size(); ++k)
    if (LowerByte(text[k]) != LowerByte(prefix[k])) return false;
  return true;
}

// The URL parser's view: outer blanks and controls dropped, tabs and line breaks removed.
inline bool HrefReaches(std::string_view href, std::string_view target) {
  std::string clean;
  std::size_t a = 0, b = href.size();
  while (a < b && static_cast<unsigned char>(href[a]) <= 0x20) ++a;
  while (b > a && static_cast<unsigned char>(href[b - 1]) <= 0x20) --b;
  for (std::size_t k = a; k < b; ++k)
    if (href[k] != '\t' && href[k] != '\n' && href[k] != '\r') clean += href[k];
  std::string_view rest;
  if (StartsNoCase(target, "http://")) {
    rest = target.substr(7);
  } else if (StartsNoCase(target, "https://")) {
    rest = target.substr(8);
  } else {
    return StartsNoCase(clean, target);
  }
  for (const std::string_view scheme : {"http://", "https://", "//"})
    if (StartsNoCase(clean, scheme) && StartsNoCase(std::string_view(clean).substr(scheme.size()), rest))
      return true;
  return false;
}

// Text content: every text descendant, template contents left out (they are not children).
inline void TextContent(const GumboNode* node, std::string& out) {
  if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE ||
      node->type == GUMBO_NODE_CDATA) {
    out += node->v.text.text;
    return;
  }
  if (node->type != GUMBO_NODE_ELEMENT) return;
  const GumboVector& children = node->v.element.children;
  for (unsigned k = 0; k < children.length; ++k)
    TextContent(static_cast<const GumboNode*>(children.data[k]), out);
}

inline const char* FirstImgAlt(const GumboNode* node) {
  if (node->type != GUMBO_NODE_ELEMENT) return nullptr;
  if (node->v.element.tag == GUMBO_TAG_IMG) {
    if (const GumboAttribute* alt = gumbo_get_attribute(&node->v.element.attributes, "alt"))
      return alt->value;
  }
  const GumboVector& children = node->v.element.children;
  for (unsigned k = 0; k < children.length; ++k)
    if (const char* alt = FirstImgAlt(static_cast<const GumboNode*>(children.data[k]))) return alt;
  return nullptr;
}

inline std::string Clean(std::string text) {
  for (char& c : text) c = LowerByte(c);
  std::size_t a = 0, b = text.size();
  while (b > 0 && static_cast<unsigned char>(text[b - 1]) <= 32) --b;
  while (a < b && static_cast<unsigned char>(text[a]) <= 32) ++a;
  return text.substr(a, b - a);
}

inline const GumboNode* FirstLink(const GumboNode* node, std::string_view target) {
  if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_DOCUMENT) return nullptr;
  if (node->type == GUMBO_NODE_ELEMENT) {
    const GumboElement& e = node->v.element;
    const bool hyperlink =
        e.tag == GUMBO_TAG_A || (e.tag == GUMBO_TAG_AREA && e.tag_namespace == GUMBO_NAMESPACE_HTML);
    if (hyperlink) {
      const GumboAttribute* href = gumbo_get_attribute(&e.attributes, "href");
      if (href != nullptr && HrefReaches(href->value, target)) return node;
    }
  }
  const GumboVector& children =
      node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
  for (unsigned k = 0; k < children.length; ++k)
    if (const GumboNode* link = FirstLink(static_cast<const GumboNode*>(children.data[k]), target))
      return link;
  return nullptr;
}

}  // namespace detail

// Gumbo replaces the characters the standard calls control and noncharacter code points with
// U+FFFD when it reads them from the page; the standard keeps them (a parse error only), and so
// does the analysis. Pages are compared with those characters replaced before either side reads
// them. (Written as numeric references they stay on both sides.)
inline bool GumboReplaces(std::uint32_t c) {
  return (c >= 0x1 && c <= 0x8) || c == 0xB || (c >= 0xE && c <= 0x1F) ||
         (c >= 0x7F && c <= 0x9F) || (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
}

// Calls onChar(code point, its bytes) for each character of valid UTF-8.
template <typename OnChar>
void ForEachChar(std::string_view text, OnChar&& onChar) {
  for (std::size_t k = 0; k < text.size();) {
    const auto b = static_cast<unsigned char>(text[k]);
    const std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    std::uint32_t c = len == 1 ? b : len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
    for (std::size_t m = 1; m < len && k + m < text.size(); ++m)
      c = c << 6 | (static_cast<unsigned char>(text[k + m]) & 0x3F);
    onChar(c, text.substr(k, len));
    k += len;
  }
}

// Gumbo reads a numeric reference's digits into an integer that wraps past 2^32: "&#4294967361;"
// gives "A" where the standard gives U+FFFD. Pages are compared with every longer number written
// as the first one out of range, which both give as U+FFFD.
inline std::string WithoutLongNumbers(std::string_view page) {
  std::string out;
  out.reserve(page.size());
  for (std::size_t k = 0; k < page.size();) {
    if (page[k] != '&' || k + 1 >= page.size() || page[k + 1] != '#') {
      out += page[k++];
      continue;
    }
    std::size_t p = k + 2;
    const bool hex = p < page.size() && (page[p] == 'x' || page[p] == 'X');
    if (hex) ++p;
    const std::size_t digitsStart = p;
    auto isDigit = [hex](char c) {
      return (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
    };
    while (p < page.size() && page[p] == '0') ++p;
    const std::size_t significant = p;
    while (p < page.size() && isDigit(page[p])) ++p;
    out.append(page.substr(k, digitsStart - k));
    if (p - significant > (hex ? 6u : 7u))
      out += hex ? "110000" : "1114112";
    else
      out.append(page.substr(digitsStart, p - digitsStart));
    k = p;
  }
  return out;
}

inline std::string WithoutControls(std::string_view page) {
  std::string out;
  out.reserve(page.size());
  ForEachChar(page, [&](std::uint32_t c, std::string_view bytes) {
    if (GumboReplaces(c))
      out += "\xEF\xBF\xBD";
    else
      out += bytes;
  });
  return out;
}

// What both sides are compared in: line breaks as LF (the page analysis keeps the page's CR LF)
// and the no-break space as a plain space (the analysis writes "&nbsp;" as one). Valid UTF-8.
inline std::string Comparable(std::string_view text) {
  std::string out;
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (text[k] == '\r') {
      out += '\n';
      if (k + 1 < text.size() && text[k + 1] == '\n') ++k;
    } else if (text[k] == '\xC2' && k + 1 < text.size() && text[k + 1] == '\xA0') {
      out += ' ';
      ++k;
    } else {
      out += text[k];
    }
  }
  return detail::Clean(std::move(out));
}

// The page must be UTF-8.
inline TreeLink GumboFirstLink(std::string_view page, std::string_view target) {
  TreeLink link;
  GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, page.data(), page.size());
  if (const GumboNode* node = detail::FirstLink(output->document, target)) {
    link.found = true;
    const GumboElement& e = node->v.element;
    if (const GumboAttribute* rel = gumbo_get_attribute(&e.attributes, "rel")) link.rel = rel->value;
    if (e.tag == GUMBO_TAG_AREA) {
      if (const GumboAttribute* alt = gumbo_get_attribute(&e.attributes, "alt"))
        link.anchor = detail::Clean(alt->value);
    } else {
      std::string text;
      detail::TextContent(node, text);
      link.anchor = detail::Clean(std::move(text));
      // Empty as the analysis sees it: "&nbsp;" is a plain space there.
      std::string spaced = link.anchor;
      for (std::size_t at = spaced.find("\xC2\xA0"); at != std::string::npos;
           at = spaced.find("\xC2\xA0", at))
        spaced.replace(at, 2, " ");
      if (detail::Clean(spaced).empty()) {
        if (const char* alt = detail::FirstImgAlt(node)) link.anchor = detail::Clean(alt);
      }
    }
  }
  gumbo_destroy_output(&kGumboDefaultOptions, output);
  return link;
}

// Both readings of a page (made valid UTF-8 first, as gumbo reads it); empty when they agree, else
// what differs.
inline std::string Disagreement(const std::string& rawPage, std::string_view target) {
  std::string utf8;
  AppendValidUtf8(rawPage, utf8);
  const std::string page = WithoutLongNumbers(WithoutControls(utf8));
  const LinkFinding ours = AnalyzePage(page, target);
  const TreeLink tree = GumboFirstLink(page, target);
  std::string why;
  if (ours.found != tree.found) why += "found differs; ";
  // A text past its bound is kept up to it: what is kept must begin the whole text.
  const bool anchorAgrees = ours.anchorCut
                                ? Comparable(tree.anchor).starts_with(Comparable(ours.anchorText))
                                : Comparable(ours.anchorText) == Comparable(tree.anchor);
  if (!anchorAgrees) why += "anchor \"" + ours.anchorText + "\" vs gumbo \"" + tree.anchor + "\"; ";
  const bool relAgrees = tree.rel.size() > kDetailBound
                             ? Comparable(tree.rel).starts_with(Comparable(ours.rel))
                             : Comparable(ours.rel) == Comparable(tree.rel);
  if (!relAgrees) why += "rel \"" + ours.rel + "\" vs gumbo \"" + tree.rel + "\"; ";
  return why;
}

}  // namespace corvenna::test
