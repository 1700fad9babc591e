#include "core/formats/CsvReader.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <span>

#include "core/formats/ByteMasks.h"
#include "core/text/TextLines.h"

namespace corvenna {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// Tried in this order; an earlier candidate wins a tie.
constexpr std::array<char, 10> kCandidates = {',', ';', '#', '\t', '|', '@', '*', '-', '+', '&'};

// Rows the table grows by while it is filled; it is cut to the number of records at the end.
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

// A counting loop the compiler vectorises: one pass instead of a memchr call per quote.
std::size_t CountQuotes(std::string_view line) {
  std::size_t count = 0;
  for (const char c : line) count += c == '"';
  return count;
}

// Appends the field's text with every byte 0x0B turned into CR LF and, when unquote is set,
// every pair of double quotes turned into one.
void AppendChangedText(std::string& out, std::string_view text, bool unquote, bool hasMark) {
  if (!hasMark) {  // a quoted field: copy the stretches between quotes whole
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

// The field's text: the bytes themselves when nothing in them changes, the usual case, or else the
// changed text appended to scratch.
std::string_view FieldText(std::string_view text, bool unquote, bool hasMark, bool hasQuote,
                           std::string& scratch) {
  if (!hasMark && !(unquote && hasQuote)) return text;
  const std::size_t start = scratch.size();
  AppendChangedText(scratch, text, unquote, hasMark);
  return std::string_view(scratch).substr(start);
}

// Leading spaces go, but the rest never becomes shorter than one byte.
void SkipSpaces(std::string_view& rest) {
  while (rest.size() > 1 && rest.front() == ' ') rest.remove_prefix(1);
}

// The bytes a line's parse looks for.
constexpr std::size_t kQuote = 0;
constexpr std::size_t kDelimiter = 1;
constexpr std::size_t kLineBreakMark = 2;  // 0x0B, which a line break inside a saved field becomes

// One record with the places of its quotes, delimiters and 0x0B bytes. Every view the parse
// takes of it is a part of text, so a view's place in the record is its distance from text's
// start.
class IndexedRecord final {
 public:
  void Index(std::string_view text, std::optional<char> delimiter) {
    text_ = text;
    masks_.Build(text, {'"', delimiter.value_or('"'), '\x0B'});
  }
  std::string_view Text() const { return text_; }
  std::size_t QuoteCount() const { return masks_.Count(kQuote); }
  // At least as many as the fields the record splits into: each but the last ends at a delimiter.
  std::size_t FieldBound() const { return masks_.Count(kDelimiter) + 1; }
  // The first place of byte `which` in part at or after from, counted from part's start.
  std::size_t Find(std::size_t which, std::string_view part, std::size_t from = 0) const {
    const std::size_t offset = Offset(part);
    const std::size_t at = masks_.Next(which, offset + from);
    return at == npos || at >= offset + part.size() ? npos : at - offset;
  }
  bool Has(std::size_t which, std::string_view part) const { return Find(which, part) != npos; }

 private:
  std::size_t Offset(std::string_view part) const {
    return static_cast<std::size_t>(part.data() - text_.data());
  }

  std::string_view text_;
  ByteMasks masks_;
};

// In the text after an opening quote: the last quote of the first odd run of quotes that has
// something after it, or else a quote that ends the text.
std::size_t FindClosingQuote(const IndexedRecord& record, std::string_view s) {
  std::size_t pos = record.Find(kQuote, s);
  while (pos != npos) {
    std::size_t end = pos;
    while (end < s.size() && s[end] == '"') ++end;
    if ((end - pos) % 2 == 1 && end < s.size()) return end - 1;
    pos = record.Find(kQuote, s, end);
  }
  return (!s.empty() && s.back() == '"') ? s.size() - 1 : npos;
}

// Walks a record's fields in order, handing each field's bytes to onField with whether its
// quotes are to be undone.
template <typename OnField>
void SplitFields(const IndexedRecord& record, std::optional<char> delimiter, OnField&& onField) {
  std::string_view rest = record.Text();
  if (delimiter) {
    for (std::size_t next = record.Find(kDelimiter, rest); next != npos;
         next = record.Find(kDelimiter, rest)) {
      const std::size_t before = rest.size();
      SkipSpaces(rest);
      next -= before - rest.size();
      if (rest.front() == '"') {
        const std::size_t close = FindClosingQuote(record, rest.substr(1));
        // An opening quote that never closes: the rest of the line is read as the last field,
        // so nothing of it is lost.
        if (close == npos) break;
        onField(rest.substr(1, close), true);
        rest.remove_prefix(close + 2);
        // Text between the closing quote and the next delimiter is not part of any field.
        const std::size_t after = record.Find(kDelimiter, rest);
        rest.remove_prefix(after == npos ? rest.size() : after + 1);
      } else {
        onField(rest.substr(0, next), false);
        rest.remove_prefix(next + 1);
      }
    }
  }
  if (rest.empty()) return;
  SkipSpaces(rest);
  if (rest.front() == '"') {
    rest.remove_prefix(1);
    if (!rest.empty() && rest.back() == '"') rest.remove_suffix(1);
    onField(rest, true);
  } else {
    onField(rest, false);
  }
}

// How many fields the record splits into, without taking any of them.
std::size_t CountFields(const IndexedRecord& record, std::optional<char> delimiter) {
  std::size_t count = 0;
  SplitFields(record, delimiter, [&count](std::string_view, bool) { ++count; });
  return count;
}

std::size_t CountFields(std::string_view line, std::optional<char> delimiter) {
  IndexedRecord record;
  record.Index(line, delimiter);
  return CountFields(record, delimiter);
}

// Fields are views into the record or into scratch. A field's text is at most twice its bytes
// (0x0B becomes CR LF), so scratch is given room for twice the record first and never moves while
// the views onto it are taken.
void ParseFields(const IndexedRecord& record, std::optional<char> delimiter,
                 std::vector<std::string_view>& fields, std::string& scratch) {
  const std::string_view line = record.Text();
  fields.clear();
  scratch.clear();
  scratch.reserve(2 * line.size());
  const bool lineHasMark = record.Has(kLineBreakMark, line);
  SplitFields(record, delimiter, [&](std::string_view text, bool unquote) {
    fields.push_back(FieldText(text, unquote, lineHasMark && record.Has(kLineBreakMark, text),
                               unquote && record.Has(kQuote, text), scratch));
  });
}

// The header line this program writes at the top of every project and export.
const std::string& OwnHeaderLine() {
  static const std::string line = [] {
    std::string joined;
    for (const std::string& text : ResultsTable::HeaderTexts()) {
      if (!joined.empty()) joined += ',';
      joined += text;
    }
    return joined;
  }();
  return line;
}

// The own header, alone or followed by the headers of columns a wider table added.
bool IsOwnHeader(std::string_view line) {
  const std::string& own = OwnHeaderLine();
  return line.starts_with(own) && (line.size() == own.size() || line[own.size()] == ',');
}

// Hands out a file's records. A record is one line, or, where a quoted field holds line breaks,
// the lines from one with an odd number of quotes through the next such line, joined with CR LF
// into the storage the caller gives. A quote that never closes joins nothing.
class RecordReader final {
 public:
  // A NUL byte is read as a byte of its field: it does not end the file, or a project holding
  // one would lose every later row.
  explicit RecordReader(std::string_view bytes) : lines_(bytes, LineCursor::AtNul::KeepGoing) {}

  // The delimiter the records are indexed for; none until it is known.
  void SetDelimiter(std::optional<char> delimiter) { delimiter_ = delimiter; }

  // Reads and indexes the next record.
  bool Next(IndexedRecord& record, std::string& storage) {
    std::string_view line;
    if (!lines_.Next(line)) return false;
    record.Index(line, delimiter_);  // the usual record, one line, is indexed once
    if (record.QuoteCount() % 2 == 0) return true;
    LineCursor ahead = lines_;
    std::size_t length = line.size();
    std::size_t joined = 0;
    for (std::string_view next; ahead.Next(next);) {
      length += next.size() + 2;
      ++joined;
      if (CountQuotes(next) % 2 == 0) continue;
      // Found the closing line: join from the first line through it.
      storage.clear();
      storage.reserve(length);
      storage += line;
      for (std::string_view part; joined > 0 && lines_.Next(part); --joined) {
        storage += "\r\n";
        storage += part;
      }
      record.Index(storage, delimiter_);
      return true;
    }
    return true;
  }

 private:
  LineCursor lines_;
  std::optional<char> delimiter_;
};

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
  // A guess that splits the first line into another number of fields than the second, where the
  // comma splits both into the same number of fields, would scatter every row's cells: the comma
  // is kept instead. An address with many dashes and an anchor text with a comma would otherwise
  // pick the dash.
  if (chosen && *chosen != ',' && !second.empty() &&
      CountFields(first, chosen) != CountFields(second, chosen)) {
    const std::size_t commaFields = CountFields(first, ',');
    if (commaFields > 1 && commaFields == CountFields(second, ',')) chosen = ',';
  }
  return chosen;
}

std::vector<std::string> ParseLine(std::string_view line, std::optional<char> delimiter) {
  IndexedRecord record;
  record.Index(line, delimiter);
  std::vector<std::string_view> fields;
  std::string scratch;
  ParseFields(record, delimiter, fields, scratch);
  return std::vector<std::string>(fields.begin(), fields.end());
}

void LoadTableCsv(std::string_view bytes, ResultsTable& table, int limit) {
  if (bytes.empty()) return;
  // The records are read one at a time: a long file never has a list of all its lines. The first
  // two are needed together to find the delimiter.
  RecordReader reader(bytes);
  std::string storage[2];
  IndexedRecord firstTwo[2];
  int known = 0;
  while (known < 2 && reader.Next(firstTwo[known], storage[known])) ++known;
  if (known == 0) throw FileEmptyError();
  // The program's own files are read with the comma they were written with, whatever their rows
  // hold; only other files have their delimiter guessed.
  const std::optional<char> delimiter =
      IsOwnHeader(firstTwo[0].Text())
          ? std::optional<char>(',')
          : DetectDelimiter(firstTwo[0].Text(),
                            known > 1 ? firstTwo[1].Text() : std::string_view{});
  reader.SetDelimiter(delimiter);
  for (int k = 0; k < known; ++k) firstTwo[k].Index(firstTwo[k].Text(), delimiter);

  const auto checkSize = [](long long rows, long long columns) {
    if (rows * columns > kMaxTableCells)
      throw FileTooLargeError("The file holds too many rows and columns to open (" +
                              std::to_string(rows) + " rows of up to " + std::to_string(columns) +
                              " fields)");
  };
  // Room for as many rows as lines of the shorter of the first two would fill the file: the table
  // is not moved while it fills, and room never used is never touched, so it costs no memory.
  const std::size_t shortest =
      std::min(firstTwo[0].Text().size(), firstTwo[known > 1 ? 1 : 0].Text().size());
  const std::size_t estimate = bytes.size() / (shortest + 1) + 1;
  table.ReserveRows(static_cast<int>(
      std::min<std::size_t>({estimate, static_cast<std::size_t>(kMaxTableCells / table.ColCount()),
                             limit > 0 ? static_cast<std::size_t>(limit) : estimate})));

  IndexedRecord next;
  std::vector<std::string_view> fields;
  std::string scratch;
  int r = 0;
  for (; r < known || reader.Next(next, storage[0]); ++r) {
    const IndexedRecord& record = r < known ? firstTwo[r] : next;
    if ((limit > 0 && r >= limit) || r > INT_MAX - kRowGrowth) break;
    if (r >= table.RowCount()) {
      checkSize(r + kRowGrowth, table.ColCount());
      table.SetRowCount(r + kRowGrowth);
    }
    // The bound is checked before the fields are taken: a line of millions of delimiters would
    // otherwise cost a view of sixteen bytes for each. The usual line has no more delimiters than
    // the table has columns, so it needs no count.
    const long long most = static_cast<long long>(record.FieldBound());
    if (most > table.ColCount() && most * table.RowCount() > kMaxTableCells)
      checkSize(table.RowCount(), static_cast<long long>(CountFields(record, delimiter)));
    ParseFields(record, delimiter, fields, scratch);
    const int count = static_cast<int>(std::min<std::size_t>(fields.size(), INT_MAX));
    if (count > table.ColCount()) {
      checkSize(table.RowCount(), count);
      table.SetColCount(count);  // never reduced
    }
    table.SetCells(r, std::span(fields).first(static_cast<std::size_t>(count)));
  }
  table.SetRowCount(r);
}

}  // namespace corvenna
