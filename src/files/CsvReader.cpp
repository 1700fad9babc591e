#include "files/CsvReader.h"

#include <algorithm>
#include <array>

namespace corvenna {
namespace {

// Tried in this order; on equal counts the earlier one wins.
constexpr std::array<char, 10> kDelimiterCandidates = {',', ';', '#', '\t', '|',
                                                       '@', '*', '-', '+',  '&'};

// Lines end at CR LF, a lone CR or a lone LF; the text ends at its first NUL.
std::vector<std::string_view> SplitLines(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  std::vector<std::string_view> lines;
  lines.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = text.find_first_of("\r\n", i);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(i, end - i));
    i = end;
    if (i < text.size() && text[i] == '\r') ++i;
    if (i < text.size() && text[i] == '\n') ++i;
  }
  return lines;
}

bool OddQuotes(std::string_view line) {
  return std::count(line.begin(), line.end(), '"') % 2 == 1;
}

// Rejoins records that line breaks inside quoted fields have split: a line with an odd number of
// quotes opens a field that the next line with an odd number closes. With no closing line the
// lines stay apart, so one stray quote cannot swallow the rest of the file.
std::vector<std::string> JoinQuotedRecords(const std::vector<std::string_view>& lines) {
  std::vector<std::string> records;
  records.reserve(lines.size());
  std::size_t closer = 0;  // index of the next line with odd quotes after the current one
  std::size_t i = 0;
  while (i < lines.size()) {
    if (!OddQuotes(lines[i])) {
      records.emplace_back(lines[i++]);
      continue;
    }
    closer = std::max(closer, i + 1);
    while (closer < lines.size() && !OddQuotes(lines[closer])) ++closer;
    if (closer >= lines.size()) {
      records.emplace_back(lines[i++]);
      continue;
    }
    std::string record(lines[i]);
    for (std::size_t k = i + 1; k <= closer; ++k) {
      record += "\r\n";
      record.append(lines[k]);
    }
    records.push_back(std::move(record));
    i = closer + 1;
  }
  return records;
}

// Runs of c that have an odd length or reach the end of the line.
int RunCount(std::string_view line, char c) {
  int runs = 0;
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] != c) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < line.size() && line[end] == c) ++end;
    if ((end - i) % 2 == 1 || end == line.size()) ++runs;
    i = end;
  }
  return runs;
}

int PlainCount(std::string_view line, char c) {
  return static_cast<int>(std::count(line.begin(), line.end(), c));
}

std::string_view DropLeadingSpaces(std::string_view rest) {
  while (rest.size() > 1 && rest.front() == ' ') rest.remove_prefix(1);
  return rest;
}

// Pairs of double quotes become one; 0x0B becomes CR LF.
std::string Unescape(std::string_view text, bool pairs) {
  std::string field;
  field.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\x0B') {
      field += "\r\n";
    } else {
      field += c;
      if (pairs && c == '"' && i + 1 < text.size() && text[i + 1] == '"') ++i;
    }
  }
  return field;
}

// Where a quoted field (its opening quote removed) closes: the last quote of the first run of
// quotes with an odd length that another character follows, else a quote ending the text.
std::size_t ClosingQuote(std::string_view rest) {
  std::size_t i = rest.find('"');
  while (i != std::string_view::npos) {
    std::size_t end = i;
    while (end < rest.size() && rest[end] == '"') ++end;
    if (end == rest.size()) return rest.size() - 1;
    if ((end - i) % 2 == 1) return end - 1;
    i = rest.find('"', end);
  }
  return std::string_view::npos;
}

}  // namespace

std::optional<char> DetectDelimiter(std::string_view first, std::string_view second) {
  int best = 0;
  std::optional<char> chosen;
  for (int (*count)(std::string_view, char) : {RunCount, PlainCount}) {
    for (const char c : kDelimiterCandidates) {
      const int a = count(first, c);
      if (a == count(second, c) && a > best) {
        chosen = c;
        best = a;
      }
    }
    if (chosen) return chosen;
  }
  for (const char c : kDelimiterCandidates) {
    const int a = PlainCount(first, c);
    const int b = PlainCount(second, c);
    if (a > best || b > best) {
      chosen = c;
      best = std::max(a, b);
    }
  }
  return chosen;
}

std::vector<std::string> ParseLine(std::string_view line, std::optional<char> delimiter) {
  std::vector<std::string> fields;
  std::string_view rest = line;
  if (delimiter) {
    const char d = *delimiter;
    while (rest.find(d) != std::string_view::npos) {
      rest = DropLeadingSpaces(rest);
      if (rest.front() == '"') {
        rest.remove_prefix(1);
        const std::size_t close = ClosingQuote(rest);
        if (close == std::string_view::npos) {
          // An opening quote that nothing closes: the field runs to the next delimiter.
          const std::size_t at = rest.find(d);
          fields.push_back(Unescape(rest.substr(0, at), false));
          rest = at == std::string_view::npos ? std::string_view{} : rest.substr(at + 1);
          continue;
        }
        fields.push_back(Unescape(rest.substr(0, close), true));
        rest.remove_prefix(close + 1);
        const std::size_t at = rest.find(d);
        rest = at == std::string_view::npos ? std::string_view{} : rest.substr(at + 1);
      } else {
        const std::size_t at = rest.find(d);
        fields.push_back(Unescape(rest.substr(0, at), false));
        rest.remove_prefix(at + 1);
      }
    }
  }
  if (!rest.empty()) {
    rest = DropLeadingSpaces(rest);
    if (rest.front() == '"') {
      rest.remove_prefix(1);
      if (!rest.empty() && rest.back() == '"') rest.remove_suffix(1);
      fields.push_back(Unescape(rest, true));
    } else {
      fields.push_back(Unescape(rest, false));
    }
  }
  return fields;
}

void LoadTableCsv(std::string_view bytes, ResultsTable& table, int limit) {
  if (bytes.empty()) return;
  const std::vector<std::string_view> lines = SplitLines(bytes);
  if (lines.empty()) throw FileEmptyError();
  std::vector<std::string> records = JoinQuotedRecords(lines);
  const std::optional<char> delimiter =
      DetectDelimiter(records[0], records.size() > 1 ? std::string_view(records[1]) : "");

  int r = 0;
  for (const std::string& record : records) {
    if (limit > 0 && r >= limit) break;
    if (r >= table.RowCount()) table.SetRowCount(r + 1000);
    std::vector<std::string> fields = ParseLine(record, delimiter);
    if (static_cast<int>(fields.size()) > table.ColCount())
      table.SetColCount(static_cast<int>(fields.size()));
    for (std::size_t k = 0; k < fields.size(); ++k)
      table.SetCell(static_cast<int>(k), r, std::move(fields[k]));
    ++r;
  }
  table.SetRowCount(r);
}

}  // namespace corvenna
