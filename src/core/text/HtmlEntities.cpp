#include "core/text/HtmlEntities.h"

#include <cstdint>

#include "core/text/Utf8.h"

namespace corvenna {

std::string HtmlEncode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '\0':
        return out;
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

namespace {

int DigitValue(char c, int base) {
  int v = -1;
  if (c >= '0' && c <= '9') {
    v = c - '0';
  } else if (c >= 'a' && c <= 'f') {
    v = c - 'a' + 10;
  } else if (c >= 'A' && c <= 'F') {
    v = c - 'A' + 10;
  }
  return v < base ? v : -1;
}

struct NumericRef {
  std::size_t end = 0;     // index just past the reference
  std::uint32_t code = 0;  // 0 stands for "no character"
  bool valid = false;
};

// Reads the number of "&#..." at text[i] (i points at '#'): leading blanks, a sign, a hex prefix
// ($, x, X, 0x, 0X) or decimal digits. A reference ends at its ';' or, when the number stops at
// something else, right after its digits; one with neither digits nor ';' is not a reference.
NumericRef ReadNumericRef(std::string_view text, std::size_t i) {
  const std::size_t n = text.size();
  std::size_t p = i + 1;
  while (p < n && text[p] == ' ') ++p;
  bool negative = false;
  if (p < n && (text[p] == '-' || text[p] == '+')) negative = text[p++] == '-';
  int base = 10;
  if (p < n && (text[p] == '$' || text[p] == 'x' || text[p] == 'X')) {
    base = 16;
    ++p;
  } else if (p + 1 < n && text[p] == '0' && (text[p + 1] == 'x' || text[p + 1] == 'X')) {
    base = 16;
    p += 2;
  }
  std::uint64_t value = 0;
  bool digits = false;
  for (int d; p < n && (d = DigitValue(text[p], base)) >= 0; ++p) {
    digits = true;
    // Saturate: anything past U+10FFFF is equally out of range.
    if (value <= 0x10FFFF) value = value * static_cast<unsigned>(base) + static_cast<unsigned>(d);
  }
  NumericRef ref;
  if (p < n && text[p] == ';') {
    ref.end = p + 1;
  } else if (digits) {
    ref.end = p;
  } else {
    return ref;
  }
  ref.valid = true;
  ref.code = (negative || value > 0x10FFFF) ? 0 : static_cast<std::uint32_t>(value);
  return ref;
}

bool ContinuesWith(std::string_view text, std::size_t i, std::string_view word) {
  return text.substr(i, word.size()) == word;
}

}  // namespace

std::string HtmlDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const char c = text[i];
    if (c != '&' || i + 1 >= n) {
      out += c;
      ++i;
      continue;
    }
    const std::size_t next = i + 1;
    struct Named {
      std::string_view name;
      char value;
    };
    static constexpr Named kNamed[] = {
        {"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"nbsp;", ' '}, {"quot;", '"'}};
    bool decoded = false;
    for (const Named& entity : kNamed) {
      if (ContinuesWith(text, next, entity.name)) {
        out += entity.value;
        i = next + entity.name.size();
        decoded = true;
        break;
      }
    }
    if (!decoded && text[next] == '#') {
      const NumericRef ref = ReadNumericRef(text, next);
      if (ref.valid) {
        AppendUtf8(out, ref.code);
        i = ref.end;
        decoded = true;
      }
    }
    if (!decoded) {
      // Not an entity this program knows: the ampersand is plain text.
      out += '&';
      ++i;
    }
  }
  return out;
}

}  // namespace corvenna
