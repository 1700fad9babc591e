/*
 * Produces the text of a cell for saving, as a view where the stored text will do and through the
 * caller's scratch string where it must be made. Rich text is reduced first and markup second, so
 * tags that appear in the reduced text are stripped as well. PassesMarkupTest decides whether
 * StripTags runs at all.
 */
#include "core/formats/CellText.h"

#include <algorithm>

#include "core/formats/RtfText.h"

namespace corvenna {
namespace {

char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// Replaces every occurrence of an upper-case ASCII needle, matched in any letter case.
std::string ReplaceAllNoCase(std::string_view text, std::string_view upperNeedle,
                             std::string_view replacement) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    // The size test comes first, so that equal never reads past the end of the text.
    if (i + upperNeedle.size() <= text.size() &&
        std::equal(upperNeedle.begin(), upperNeedle.end(), text.begin() + static_cast<long>(i),
                   [](char n, char t) { return n == UpperAscii(t); })) {
      out += replacement;
      i += upperNeedle.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

}  // namespace

bool HasMarkupTag(std::string_view text) {
  for (std::size_t p = text.find('<'); p != std::string_view::npos && p + 1 < text.size();
       p = text.find('<', p + 1)) {
    // Only the one character after the bracket counts. A link is recognised by the slash of its
    // closing tag, since the letter A is not in the list.
    switch (UpperAscii(text[p + 1])) {
      case '/':
      case 'B':
      case 'C':
      case 'I':
      case 'P':
        return true;
      default:
        break;
    }
  }
  return false;
}

bool PassesMarkupTest(std::string_view text) {
  if (text.empty() || text.front() == '=' || text.starts_with("|\\") || text.starts_with("{\\"))
    return false;
  return HasMarkupTag(text);
}

std::string_view detail::MadeCellSaveView(const ResultsTable& table, int col, int row,
                                          bool keepMarkup, std::string& scratch) {
  std::string_view t;
  if (col == 0) {  // the only column whose shown text can differ from the stored one
    scratch = table.GetCell(col, row);
    t = scratch;
  } else {
    t = table.StoredCell(col, row);
  }
  if (t.starts_with("{\\")) {
    scratch = RtfToPlainText(t);
    t = scratch;
  }
  if (!keepMarkup && PassesMarkupTest(t)) {
    // StripTags builds its result in a string of its own before scratch is assigned, so t may be a
    // view of scratch here.
    scratch = StripTags(t);
    t = scratch;
  }
  return t;
}

std::string CellSaveText(const ResultsTable& table, int col, int row, bool keepMarkup) {
  std::string scratch;
  // Copied because the view may point into the local scratch, which ends with this call.
  return std::string(CellSaveView(table, col, row, keepMarkup, scratch));
}

std::string StripTags(std::string_view text) {
  // Only these exact spellings, in any letter case, become line breaks; a BR tag with a slash or
  // attributes is removed below like any other tag and leaves no break.
  const std::string s = ReplaceAllNoCase(ReplaceAllNoCase(text, "<BR>", "\r\n"), "<HR>", "\r\n");
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  while (pos < s.size()) {
    const std::size_t lt = s.find('<', pos);
    if (lt == std::string::npos) {
      out.append(s, pos);
      break;
    }
    out.append(s, pos, lt - pos);
    // A tag ends at the first closing bracket, even one inside a quoted attribute.
    const std::size_t gt = s.find('>', lt + 1);
    if (gt == std::string::npos) {  // an unclosed tag is ordinary text
      out.append(s, lt);
      break;
    }
    pos = gt + 1;
  }
  return out;
}

}  // namespace corvenna
