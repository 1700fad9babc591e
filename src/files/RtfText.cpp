/*
 * Turns RTF into plain text in one pass from left to right. A stack with one flag per open brace
 * group decides whether what is read reaches the output. Control words and symbols are consumed
 * whole, and other characters are copied byte by byte with no change of character set.
 */
#include "files/RtfText.h"

#include <cctype>
#include <vector>

namespace corvenna {
namespace {

bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Groups whose content is never text.
bool IsDestination(std::string_view word) {
  for (std::string_view d : {"fonttbl", "colortbl", "stylesheet", "info", "pict", "header",
                             "footer", "listtable", "listoverridetable", "generator"})
    if (word == d) return true;
  return false;
}

}  // namespace

std::string RtfToPlainText(std::string_view rtf) {
  std::string out;
  out.reserve(rtf.size());
  // For every open group: whether its text is skipped.
  std::vector<bool> skipped{false};
  bool groupStart = false;  // just after "{": the first control word may name a destination
  std::size_t i = 0;
  while (i < rtf.size()) {
    const char c = rtf[i];
    if (c == '{') {
      // A nested group inherits its parent's flag, so groups inside a font table stay skipped too;
      // the pop at the closing brace restores the outer state.
      skipped.push_back(skipped.back());
      groupStart = true;
      ++i;
      continue;
    }
    if (c == '}') {
      // The bottom entry stands for text outside any group and is kept, so a surplus } cannot
      // empty the stack that back() reads.
      if (skipped.size() > 1) skipped.pop_back();
      groupStart = false;
      ++i;
      continue;
    }
    const bool atGroupStart = groupStart;
    groupStart = false;
    if (c == '\\' && i + 1 < rtf.size()) {
      const char next = rtf[i + 1];
      if (IsLetter(next)) {
        std::size_t end = i + 1;
        while (end < rtf.size() && IsLetter(rtf[end])) ++end;
        const std::string_view word = rtf.substr(i + 1, end - i - 1);
        // A numeric parameter is passed over with its word: for \fs24 Hi, word is fs and reading
        // resumes at H.
        if (end < rtf.size() && (rtf[end] == '-' || IsDigit(rtf[end]))) {
          ++end;
          while (end < rtf.size() && IsDigit(rtf[end])) ++end;
        }
        if (end < rtf.size() && rtf[end] == ' ') ++end;  // the delimiting blank belongs to the word
        if (atGroupStart && IsDestination(word)) skipped.back() = true;
        if (!skipped.back() && (word == "par" || word == "line")) out += "\r\n";
        if (!skipped.back() && word == "tab") out += '\t';
        i = end;
        continue;
      }
      if (next == '*') {
        skipped.back() = true;
        i += 2;
        continue;
      }
      // Needs two valid hex digits: \'e9 gives 14 * 16 + 9 = 233, one byte. Otherwise just the \'
      // is dropped and reading goes on after it.
      if (next == '\'' && i + 3 < rtf.size() && HexValue(rtf[i + 2]) >= 0 &&
          HexValue(rtf[i + 3]) >= 0) {
        if (!skipped.back())
          out += static_cast<char>(HexValue(rtf[i + 2]) * 16 + HexValue(rtf[i + 3]));
        i += 4;
        continue;
      }
      if (!skipped.back() && (next == '\\' || next == '{' || next == '}')) out += next;
      i += 2;  // other control symbols carry no text
      continue;
    }
    // Line breaks in the source are formatting, not text.
    if (!skipped.back() && c != '\r' && c != '\n') out += c;
    ++i;
  }
  return out;
}

}  // namespace corvenna
