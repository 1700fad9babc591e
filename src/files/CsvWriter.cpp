#include "files/CsvWriter.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "files/TextOutput.h"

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

// Whether the cell holds markup that an export reduces to its text.
bool PassesMarkupTest(std::string_view t) {
  if (t.empty() || t.front() == '=' || t.starts_with("|\\") || t.starts_with("{\\")) return false;
  for (std::size_t p = t.find('<'); p != std::string_view::npos && p + 1 < t.size();
       p = t.find('<', p + 1)) {
    switch (UpperAscii(t[p + 1])) {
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

// Replaces every occurrence of an upper-case ASCII needle, matched in any letter case.
std::string ReplaceAllNoCase(std::string_view text, std::string_view upperNeedle,
                             std::string_view replacement) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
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
    scratch = StripTags(t);
    t = scratch;
  }
  return t;
}

std::string CellSaveText(const ResultsTable& table, int col, int row, bool keepMarkup) {
  std::string scratch;
  return std::string(CellSaveView(table, col, row, keepMarkup, scratch));
}

std::string StripTags(std::string_view text) {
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
    const std::size_t gt = s.find('>', lt + 1);
    if (gt == std::string::npos) {  // an unclosed tag is ordinary text
      out.append(s, lt);
      break;
    }
    pos = gt + 1;
  }
  return out;
}

namespace {

// Appends the field for text. A text with nothing to quote or convert, the usual case, is
// copied whole.
void AppendEncodedField(std::string& out, std::string_view text) {
  bool special = text.empty();
  for (char c : text) special |= (c == '"') | (c == ',') | (c == '\r') | (c == '\n');
  if (!special) {
    out.append(text);
    return;
  }

  std::string t;
  t.reserve(text.size() + 8);
  const bool hasQuote = text.find('"') != std::string_view::npos;
  const bool hasComma = text.find(',') != std::string_view::npos;
  const bool quotedForQuote = !hasComma && hasQuote;
  if (quotedForQuote) t += '"';
  for (char c : text) {
    t += c;
    if (c == '"') t += '"';
  }
  if (quotedForQuote) t += '"';
  if (t.empty()) {
    out += "\"\"";
    return;
  }
  const std::size_t cr = t.find('\r');
  if (hasComma || (cr != std::string::npos && cr + 2 < t.size())) {
    if (!quotedForQuote) out += '"';
    for (std::size_t i = 0; i < t.size(); ++i) {
      if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') {
        if (quotedForQuote) {
          // The LF alone stays; a CR just before the pair is kept with it, or the reader would
          // see one line break where the cell had two.
          if (i > 0 && t[i - 1] == '\r') out += '\r';
          continue;
        }
        out += '\x0B';
        ++i;
        continue;
      }
      out += t[i];
    }
    if (!quotedForQuote) out += '"';
    return;
  }
  // A line break in a bare field would split the row when the file is read back.
  const bool lineBreak = t.find_first_of("\r\n") != std::string::npos;
  const bool enclose = !quotedForQuote && lineBreak;
  if (enclose) out += '"';
  out += t;
  if (enclose) out += '"';
}

enum FieldByte : std::uint8_t { kQuoteOrComma = 1, kLineBreak = 2 };

constexpr std::array<ByteClass, 4> kFieldBytes = {
    {{'"', kQuoteOrComma}, {',', kQuoteOrComma}, {'\r', kLineBreak}, {'\n', kLineBreak}}};

// Appends the field for text to a row: the usual fields, plain or quoted only for quotes and
// commas, are written here; a field with a line break takes the general way.
void AppendEncodedField(RowBuffer& out, std::string_view text) {
  const unsigned found = ByteClassesIn<kFieldBytes>(text);
  if ((found & kLineBreak) || text.empty()) {
    std::string field;
    AppendEncodedField(field, text);
    out.Put(field);
    return;
  }
  if (!(found & kQuoteOrComma)) {
    out.Put(text);
    return;
  }
  // Enclosed in quotes, each quote doubled: what the general way writes for a quote or a comma.
  char* const start = out.Room(2 * text.size() + 2);
  char* p = start;
  *p++ = '"';
  for (const char c : text) {
    *p++ = c;
    if (c == '"') *p++ = '"';
  }
  *p++ = '"';
  out.Added(static_cast<std::size_t>(p - start));
}

}  // namespace

std::string EncodeField(std::string_view text) {
  std::string field;
  AppendEncodedField(field, text);
  return field;
}

std::string SaveTableCsv(const ResultsTable& table, bool keepMarkup) {
  std::string text;
  const int rows = table.RowCount();
  const int cols = table.ColCount();
  // The stored texts, plus room for the separators and some quoting, give the size to reserve
  // so the text is not copied again and again as it grows.
  const std::size_t estimate = StoredBytesEstimate(table) +
                               3 * static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
  ReserveText(text, estimate + estimate / 16);
  RowBuffer line;
  std::string scratch;
  for (int r = 0; r < rows; ++r) {
    line.Clear();
    for (int c = 0; c < cols; ++c) {
      if (c > 0) line.Put(',');
      AppendEncodedField(line, CellSaveView(table, c, r, keepMarkup, scratch));
    }
    line.Put("\r\n");
    line.AppendTo(text);
  }
  return text;
}

}  // namespace corvenna
