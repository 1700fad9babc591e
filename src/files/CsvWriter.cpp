#include "files/CsvWriter.h"

#include "files/RtfText.h"

namespace corvenna {
namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// A cell the writers treat as link markup: a tag that closes something or opens B, C, I or P.
bool IsMarkup(std::string_view text) {
  if (text.empty() || StartsWith(text, "=") || StartsWith(text, "|\\") || StartsWith(text, "{\\"))
    return false;
  for (std::size_t at = text.find('<'); at != std::string_view::npos && at + 1 < text.size();
       at = text.find('<', at + 1)) {
    const char next = UpperAscii(text[at + 1]);
    if (next == '/' || next == 'B' || next == 'C' || next == 'I' || next == 'P') return true;
  }
  return false;
}

// Replaces every tag of the given upper-case text ("<BR>"), in any letter case, by CR LF.
std::string ReplaceTagByLineBreak(std::string_view text, std::string_view tag) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    bool match = i + tag.size() <= text.size();
    for (std::size_t k = 0; match && k < tag.size(); ++k) match = UpperAscii(text[i + k]) == tag[k];
    if (match) {
      out += "\r\n";
      i += tag.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

}  // namespace

std::string StripTags(std::string_view text) {
  const std::string lines = ReplaceTagByLineBreak(ReplaceTagByLineBreak(text, "<BR>"), "<HR>");
  std::string out;
  out.reserve(lines.size());
  std::size_t i = 0;
  while (i < lines.size()) {
    const std::size_t open = lines.find('<', i);
    if (open == std::string::npos) break;
    const std::size_t close = lines.find('>', open);
    // A "<" that no ">" follows is text, and so is everything after it.
    if (close == std::string::npos) break;
    out.append(lines, i, open - i);
    i = close + 1;
  }
  out.append(lines, i, std::string::npos);
  return out;
}

std::string CellSaveText(const ResultsTable& table, int col, int row, bool keepMarkup) {
  std::string text = table.GetCell(col, row);
  if (StartsWith(text, "{\\")) text = RtfToPlainText(text);
  if (!keepMarkup && IsMarkup(text)) text = StripTags(text);
  return text;
}

std::string EncodeField(std::string_view text) {
  std::string field;
  field.reserve(text.size() + 2);
  for (const char c : text) {
    field += c;
    if (c == '"') field += '"';
  }
  const bool hasComma = field.find(',') != std::string::npos;
  bool quoted = false;
  if (!hasComma && field.find('"') != std::string::npos) {
    field = '"' + field + '"';
    quoted = true;
  }
  if (field.empty()) return "\"\"";

  // The first CR decides: one with at least two more characters behind it marks a line break.
  const std::size_t cr = field.find('\r');
  const bool breakInside = cr != std::string::npos && cr + 2 < field.size();
  if (field.find(',') != std::string::npos || breakInside) {
    std::string out;
    out.reserve(field.size() + 2);
    if (!quoted) out += '"';
    for (std::size_t i = 0; i < field.size(); ++i) {
      if (field[i] == '\r' && i + 1 < field.size() && field[i + 1] == '\n') {
        // Inside a quoted field the reader rejoins a bare LF; elsewhere 0x0B stands for CR LF.
        out += quoted ? '\n' : '\x0B';
        ++i;
      } else {
        out += field[i];
      }
    }
    if (!quoted) out += '"';
    return out;
  }
  // Any other line break is quoted too, so that reading it back keeps the row whole.
  if (!quoted && field.find_first_of("\r\n") != std::string::npos) return '"' + field + '"';
  return field;
}

std::string SaveTableCsv(const ResultsTable& table, bool keepMarkup) {
  std::string file;
  file.reserve(static_cast<std::size_t>(table.RowCount()) * 96);
  for (int r = 0; r < table.RowCount(); ++r) {
    for (int c = 0; c < table.ColCount(); ++c) {
      if (c > 0) file += ',';
      file += EncodeField(CellSaveText(table, c, r, keepMarkup));
    }
    file += "\r\n";
  }
  return file;
}

}  // namespace corvenna
