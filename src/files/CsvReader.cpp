#include "files/CsvReader.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <deque>

#include "check/TextLines.h"

namespace corvenna {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// Tried in this order; an earlier candidate wins a tie.
constexpr std::array<char, 10> kCandidates = {',', ';', '#', '\t', '|', '@', '*', '-', '+', '&'};

// Rows the table grows by while it is filled; it is cut to the number of lines at the end.
constexpr int kRowGrowth = 1000;

struct CharCounts {
  std::array<int, 256> plain{};
  std::array<int, 256> runs{};  // runs of odd length, or reaching the end of the line
};

CharCounts CountChars(std::string_view line) {
  CharCounts counts;
  std::size_t i = 0;
  while (i < line.size()) {
    const auto c = static_cast<unsigned char>(line[i]);
    std::size_t end = i + 1;
    while (end < line.size() && static_cast<unsigned char>(line[end]) == c) ++end;
    const std::size_t length = end - i;
    counts.plain[c] += static_cast<int>(length);
    if (length % 2 == 1 || end == line.size()) ++counts.runs[c];
    i = end;
  }
  return counts;
}

std::size_t CountQuotes(std::string_view line) {
  std::size_t count = 0;
  const char* p = line.data();
  const char* const end = p + line.size();
  while (p < end) {
    const void* q = std::memchr(p, '"', static_cast<std::size_t>(end - p));
    if (!q) break;
    ++count;
    p = static_cast<const char*>(q) + 1;
  }
  return count;
}

// Appends the field's text with every byte 0x0B turned into CR LF and, when unquote is set,
// every pair of double quotes turned into one.
// mayHoldTab is false when the whole line holds no 0x0B, which spares the search per field.
void AppendFieldText(std::string& out, std::string_view text, bool unquote, bool mayHoldTab) {
  const bool hasTab = mayHoldTab && std::memchr(text.data(), '\x0B', text.size()) != nullptr;
  const bool hasQuote = unquote && std::memchr(text.data(), '"', text.size()) != nullptr;
  if (!hasTab && !hasQuote) {  // the usual field, copied whole
    out.append(text);
    return;
  }
  out.reserve(out.size() + text.size() + 8);
  if (!hasTab) {  // a quoted field: copy the stretches between quotes whole
    std::size_t i = 0;
    while (i < text.size()) {
      const void* q = std::memchr(text.data() + i, '"', text.size() - i);
      if (!q) {
        out.append(text, i);
        break;
      }
      const auto quote = static_cast<std::size_t>(static_cast<const char*>(q) - text.data());
      out.append(text, i, quote + 1 - i);
      i = quote + ((quote + 1 < text.size() && text[quote + 1] == '"') ? 2 : 1);
    }
    return;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\x0B') {
      out += "\r\n";
    } else {
      out += c;
      if (c == '"' && unquote && i + 1 < text.size() && text[i + 1] == '"') ++i;
    }
  }
}

std::string FieldText(std::string_view text, bool unquote, bool mayHoldTab) {
  std::string out;
  AppendFieldText(out, text, unquote, mayHoldTab);
  return out;
}

// Leading spaces go, but the rest never becomes shorter than one byte.
void SkipSpaces(std::string_view& rest) {
  while (rest.size() > 1 && rest.front() == ' ') rest.remove_prefix(1);
}

// In the text after an opening quote: the last quote of the first odd run of quotes that has
// something after it, or else a quote that ends the text.
std::size_t FindClosingQuote(std::string_view s) {
  std::size_t pos = s.find('"');
  while (pos != npos) {
    std::size_t end = pos;
    while (end < s.size() && s[end] == '"') ++end;
    if ((end - pos) % 2 == 1 && end < s.size()) return end - 1;
    pos = s.find('"', end);
  }
  return (!s.empty() && s.back() == '"') ? s.size() - 1 : npos;
}

void ParseFields(std::string_view line, std::optional<char> delimiter,
                 std::vector<std::string>& fields) {
  fields.clear();
  const bool hasTab = line.find('\x0B') != npos;
  std::string_view rest = line;
  if (delimiter) {
    const char d = *delimiter;
    for (std::size_t next = rest.find(d); next != npos; next = rest.find(d)) {
      const std::size_t before = rest.size();
      SkipSpaces(rest);
      next -= before - rest.size();
      if (rest.front() == '"') {
        const std::size_t close = FindClosingQuote(rest.substr(1));
        // An opening quote that never closes: the rest of the line is read as the last field,
        // so nothing of it is lost.
        if (close == npos) break;
        fields.push_back(FieldText(rest.substr(1, close), true, hasTab));
        rest.remove_prefix(close + 2);
        // Text between the closing quote and the next delimiter is not part of any field.
        const std::size_t after = rest.find(d);
        rest = after == npos ? std::string_view{} : rest.substr(after + 1);
      } else {
        fields.push_back(FieldText(rest.substr(0, next), false, hasTab));
        rest.remove_prefix(next + 1);
      }
    }
  }
  if (rest.empty()) return;
  SkipSpaces(rest);
  if (rest.front() == '"') {
    rest.remove_prefix(1);
    if (!rest.empty() && rest.back() == '"') rest.remove_suffix(1);
    fields.push_back(FieldText(rest, true, hasTab));
  } else {
    fields.push_back(FieldText(rest, false, hasTab));
  }
}

}  // namespace

std::optional<char> DetectDelimiter(std::string_view first, std::string_view second) {
  const CharCounts a = CountChars(first);
  const CharCounts b = CountChars(second);
  std::optional<char> chosen;
  int best = 0;
  const auto index = [](char c) { return static_cast<unsigned char>(c); };
  for (char c : kCandidates) {
    const int n = a.runs[index(c)];
    if (n == b.runs[index(c)] && n > best) {
      chosen = c;
      best = n;
    }
  }
  if (!chosen) {
    for (char c : kCandidates) {
      const int n = a.plain[index(c)];
      if (n == b.plain[index(c)] && n > best) {
        chosen = c;
        best = n;
      }
    }
  }
  if (!chosen) {
    for (char c : kCandidates) {
      const int n = std::max(a.plain[index(c)], b.plain[index(c)]);
      if (n > best) {
        chosen = c;
        best = n;
      }
    }
  }
  return chosen;
}

std::vector<std::string> ParseLine(std::string_view line, std::optional<char> delimiter) {
  std::vector<std::string> fields;
  ParseFields(line, delimiter, fields);
  return fields;
}

void LoadTableCsv(std::string_view bytes, ResultsTable& table, int limit) {
  if (bytes.empty()) return;
  std::vector<std::string_view> lines = SplitLines(bytes);
  if (lines.empty()) throw FileEmptyError();

  // A record is one line, or, where a quoted field holds line breaks, the lines from one with an
  // odd number of quotes through the next such line, joined with CR LF. A quote that never closes
  // joins nothing. Joined records live in a deque so the views onto them stay valid.
  std::deque<std::string> joined;
  std::vector<std::string_view> records;
  records.reserve(lines.size());
  std::size_t i = 0;
  while (i < lines.size()) {
    if (CountQuotes(lines[i]) % 2 == 1) {
      std::size_t j = i + 1;
      while (j < lines.size() && CountQuotes(lines[j]) % 2 == 0) ++j;
      if (j < lines.size()) {
        std::size_t length = 0;
        for (std::size_t k = i; k <= j; ++k) length += lines[k].size() + 2;
        std::string& record = joined.emplace_back();
        record.reserve(length);
        for (std::size_t k = i; k <= j; ++k) {
          if (k > i) record += "\r\n";
          record += lines[k];
        }
        records.push_back(record);
        i = j + 1;
        continue;
      }
    }
    records.push_back(lines[i]);
    ++i;
  }

  std::vector<std::string_view>().swap(lines);  // the records replace them; keep the peak low

  const std::optional<char> delimiter =
      DetectDelimiter(records[0], records.size() > 1 ? records[1] : std::string_view{});
  // The table takes its final height at once instead of growing step by step.
  std::size_t wanted = records.size();
  if (limit > 0) wanted = std::min<std::size_t>(wanted, static_cast<std::size_t>(limit));
  const auto checkSize = [](long long rows, long long columns) {
    if (rows * columns > kMaxTableCells)
      throw FileTooLargeError("The file holds too many rows and columns to open (" +
                              std::to_string(rows) + " rows of up to " + std::to_string(columns) +
                              " fields)");
  };
  checkSize(static_cast<long long>(wanted), table.ColCount());
  if (wanted <= static_cast<std::size_t>(INT_MAX - kRowGrowth) &&
      static_cast<int>(wanted) > table.RowCount())
    table.SetRowCount(static_cast<int>(wanted));

  int r = 0;
  std::vector<std::string> fields;
  for (std::string_view record : records) {
    if ((limit > 0 && r >= limit) || r > INT_MAX - kRowGrowth) break;
    if (r >= table.RowCount()) {
      checkSize(r + kRowGrowth, table.ColCount());
      table.SetRowCount(r + kRowGrowth);
    }
    ParseFields(record, delimiter, fields);
    const int count = static_cast<int>(std::min<std::size_t>(fields.size(), INT_MAX));
    if (count > table.ColCount()) {
      checkSize(table.RowCount(), count);
      table.SetColCount(count);  // never reduced
    }
    for (int k = 0; k < count; ++k)
      table.SetCell(k, r, std::move(fields[static_cast<std::size_t>(k)]));
    ++r;
  }
  table.SetRowCount(r);
}

}  // namespace corvenna
