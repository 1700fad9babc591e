#include "core/formats/RtfText.h"

#include <algorithm>
#include <array>

namespace corvenna {
namespace {

char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  const char u = UpperAscii(c);
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  return -1;
}

// Groups whose text is not part of the document's visible text.
bool IsDestination(std::string_view word) {
  static constexpr std::array<std::string_view, 14> kDestinations = {
      "fonttbl", "colortbl",  "stylesheet",        "info",      "pict",      "header",  "footer",
      "object",  "listtable", "listoverridetable", "themedata", "generator", "filetbl", "rsidtbl"};
  return std::find(kDestinations.begin(), kDestinations.end(), word) != kDestinations.end();
}

}  // namespace

std::string RtfToPlainText(std::string_view rtf) {
  std::string out;
  out.reserve(rtf.size());
  int depth = 0;
  int skipFromDepth = -1;  // groups at or below this depth are dropped; -1: none
  bool groupStart = false;
  const auto skipping = [&] { return skipFromDepth >= 0 && depth >= skipFromDepth; };
  std::size_t i = 0;
  while (i < rtf.size()) {
    const char c = rtf[i];
    if (c == '{') {
      ++depth;
      groupStart = true;
      ++i;
      continue;
    }
    if (c == '}') {
      if (skipFromDepth >= 0 && depth <= skipFromDepth) skipFromDepth = -1;
      if (depth > 0) --depth;
      groupStart = false;
      ++i;
      continue;
    }
    const bool atGroupStart = groupStart;
    groupStart = false;
    if (c == '\r' || c == '\n') {  // line breaks in the source are formatting only
      ++i;
      continue;
    }
    if (c != '\\') {
      if (!skipping()) out += c;
      ++i;
      continue;
    }
    // A control word, symbol or escaped byte.
    if (i + 1 >= rtf.size()) break;
    const char next = rtf[i + 1];
    if (IsLetter(next)) {
      std::size_t end = i + 1;
      while (end < rtf.size() && IsLetter(rtf[end])) ++end;
      const std::string_view word = rtf.substr(i + 1, end - i - 1);
      if (end < rtf.size() && (rtf[end] == '-' || IsDigit(rtf[end]))) {
        ++end;
        while (end < rtf.size() && IsDigit(rtf[end])) ++end;
      }
      if (end < rtf.size() && rtf[end] == ' ') ++end;  // the word's delimiter
      i = end;
      if (atGroupStart && IsDestination(word) && !skipping()) skipFromDepth = depth;
      if (skipping()) continue;
      if (word == "par" || word == "line") out += "\r\n";
      if (word == "tab") out += '\t';
      continue;
    }
    if (next == '\'' && i + 3 < rtf.size() && HexValue(rtf[i + 2]) >= 0 &&
        HexValue(rtf[i + 3]) >= 0) {
      if (!skipping()) out += static_cast<char>(HexValue(rtf[i + 2]) * 16 + HexValue(rtf[i + 3]));
      i += 4;
      continue;
    }
    if (next == '*') {  // an optional destination: a reader that does not know it skips it
      if (!skipping()) skipFromDepth = depth;
      i += 2;
      continue;
    }
    if (next == '\\' || next == '{' || next == '}') {
      if (!skipping()) out += next;
    } else if (next == '~') {
      if (!skipping()) out += ' ';
    }
    i += 2;  // other control symbols (\- optional hyphen, \_ and the like) are dropped
  }
  while (out.size() >= 2 && out.ends_with("\r\n")) out.resize(out.size() - 2);
  return out;
}

}  // namespace corvenna
